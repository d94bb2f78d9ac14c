// The reliable channel, one per connection at both ends: messages go out one at a
// time (stop-and-wait), the first is sent again every half second until it is
// acknowledged, and what arrives is handed on in sequence order, the ones that came
// early kept until their turn, duplicates dropped. The clock is the caller's
// (seconds), so tests run it in simulated time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "net/protocol.h"

enum {
    RELIABLE_QUEUE_MAX = 256, // messages waiting to go out
    RELIABLE_WINDOW = 64,     // how far ahead an early message is kept
};
constexpr double RELIABLE_RESEND_SECONDS = 0.5;

struct ReliableMessage {
    uint32_t sequence = 0;
    int inner = 0;
    std::vector<uint8_t> payload;
};

struct ReliableChannel {
    uint32_t next_send = 0;
    uint32_t expected = 0;
    std::deque<ReliableMessage> out;
    std::map<uint32_t, ReliableMessage> early;
    double last_sent = -1e9; // when the first queued message last went out
    int resends = 0;         // sendings after the first, for the statistics
    bool first_sent = false;
};

// Queues a message (payload up to NET_RELIABLE_PAYLOAD_MAX bytes); false when it is
// too long or the queue is full (the peer stopped acknowledging).
bool reliable_queue(ReliableChannel *c, int inner, const void *payload, int length);
// The message to send now, or null when none is due.
const ReliableMessage *reliable_due(ReliableChannel *c, double now);
// An acknowledgement arrived.
void reliable_acknowledged(ReliableChannel *c, uint32_t sequence);
// A message arrived (to be acknowledged whatever this returns): deliver is called
// for it and for every kept one that follows it, in order. False when it was a
// duplicate, came too early to keep, or was already kept.
template <typename Deliver>
bool reliable_received(ReliableChannel *c, const NetReliable &m, Deliver deliver)
{
    uint32_t ahead = m.sequence - c->expected;
    if (ahead >= RELIABLE_WINDOW)
        return false; // old (a duplicate) or too far ahead
    if (ahead > 0) {
        if (c->early.count(m.sequence))
            return false;
        ReliableMessage &k = c->early[m.sequence];
        k.sequence = m.sequence;
        k.inner = m.inner;
        k.payload.assign(m.payload.data, m.payload.data + m.payload.length);
        return true;
    }
    deliver(m.inner, m.payload);
    c->expected++;
    for (auto it = c->early.find(c->expected); it != c->early.end();
         it = c->early.find(c->expected)) {
        ReliableMessage k = std::move(it->second);
        c->early.erase(it);
        deliver(k.inner, NetBytes{k.payload.data(), (int)k.payload.size()});
        c->expected++;
    }
    return true;
}
