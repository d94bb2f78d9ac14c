// The sending half of the reliable channel (the receiving half is a template in
// reliable.h).
#include "net/reliable.h"

// Refuses negative or oversized lengths, and any message once RELIABLE_QUEUE_MAX wait, so the
// queue cannot grow without bound.
bool reliable_queue(ReliableChannel *c, int inner, const void *payload, int length)
{
    if (length < 0 || length > NET_RELIABLE_PAYLOAD_MAX || c->out.size() >= RELIABLE_QUEUE_MAX)
        return false;
    ReliableMessage m;
    // Sequences are uint32_t and wrap; reliable_received compares them by unsigned difference, so
    // wrapping is harmless.
    m.sequence = c->next_send++;
    m.inner = inner;
    const uint8_t *p = (const uint8_t *)payload;
    m.payload.assign(p, p + length);
    c->out.push_back(std::move(m));
    return true;
}

const ReliableMessage *reliable_due(ReliableChannel *c, double now)
{
    if (c->out.empty())
        return nullptr;
    // Only the front message is ever handed out. An unsent one is due at once; a sent one is due
    // again after RELIABLE_RESEND_SECONDS, so one sent at 10.0 is held at 10.3 and resent at 10.5.
    if (c->first_sent && now - c->last_sent < RELIABLE_RESEND_SECONDS)
        return nullptr;
    if (c->first_sent)
        c->resends++;
    c->first_sent = true;
    c->last_sent = now;
    return &c->out.front();
}

void reliable_acknowledged(ReliableChannel *c, uint32_t sequence)
{
    // A stale or duplicate acknowledgement is ignored. Clearing first_sent makes the next message
    // due on the next call.
    if (c->out.empty() || c->out.front().sequence != sequence)
        return;
    c->out.pop_front();
    c->first_sent = false;
}
