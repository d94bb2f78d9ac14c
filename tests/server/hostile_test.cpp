// What a client (or anyone) can send the server: nothing crashes it, nothing
// unverified gets a reply longer than it sent, and no rider can stop the others'
// race or write outside the server's home.
#include <cstring>
#include <filesystem>

#include "net/protocol.h"
#include "tests/server/net_race.h"

namespace
{

class ServerHostile : public NetRaceTest
{
  protected:
    void SetUp() override
    {
        NetRaceTest::SetUp();
        ServerConfig c;
        c.lobby = 0.5;
        c.warmup = 2;
        c.upload_max = 1000;
        start_server(c, {"clean", 0, 0, 0, 0});
        server_at = vrak_loopback_address(VRAK_IPV4, 19800);
    }

    int open_raw()
    {
        VrakAddress any = vrak_loopback_address(VRAK_IPV4, 0);
        return net_loopback_transport()->open(&any);
    }
    void send_raw(int endpoint, const uint8_t *data, int length)
    {
        net_loopback_transport()->send(endpoint, data, length, &server_at);
    }
    // Every datagram waiting at an endpoint: their lengths.
    std::vector<int> replies(int endpoint)
    {
        std::vector<int> lengths;
        uint8_t in[NET_DATAGRAM_MAX];
        VrakAddress from;
        for (int i = 0; i < 10000; i++) {
            int n = net_loopback_transport()->receive(endpoint, in, sizeof in, &from);
            if (n < 0)
                break;
            lengths.push_back(n);
        }
        return lengths;
    }
    // Ticks until every client races (or 10 s).
    void until_racing()
    {
        ASSERT_TRUE(run_until(
            [&] {
                for (TestClient *t : clients)
                    if (t->core.state != NET_RACING)
                        return false;
                return true;
            },
            128 * 10));
    }

    VrakAddress server_at{};
};

// Random datagrams of every length, as they are and under a known rider's id with
// a wrong token: the server stays up, answers none of them with more bytes than
// they had, and the rider races on.
TEST_F(ServerHostile, RandomAndSpoofedDatagramsAreIgnored)
{
    add_clients(1, 60);
    until_racing();
    TestClient &rider = *clients[0];
    int stranger = open_raw();
    std::mt19937 bytes(7);
    uint8_t d[2048];
    for (int length = 0; length <= 2048; length++) {
        for (int i = 0; i < length; i++)
            d[i] = (uint8_t)bytes();
        if (length > 0 && length % 2 == 0)
            d[0] = (uint8_t)(length / 2 % 20); // every type byte, often
        if (length >= 9 && length % 3 == 0) {
            // The rider's id with a wrong token.
            uint32_t id = rider.core.client_id, token = rider.core.token + 1;
            memcpy(d + 1, &id, 4);
            memcpy(d + 5, &token, 4);
        }
        send_raw(stranger, d, length);
        if (length % 16 == 0)
            tick();
        for (int n : replies(stranger))
            ASSERT_LE(n, std::max(length, 1)) << "reply to a " << length << "-byte datagram";
    }
    for (int i = 0; i < 128; i++)
        tick();
    EXPECT_EQ(server_client_count(), 1);
    EXPECT_EQ(rider.core.state, NET_RACING);
    EXPECT_GT(rider.lag_count + (int)rider.core.stats.datagrams_in, 0);
}

// A flood of CONNECTs from many ports fills only the bounded table of pending
// connections, whose entries expire: a real rider still gets in, and the flood
// never made a rider.
TEST_F(ServerHostile, AConnectFloodNeitherFillsTheServerNorKeepsARiderOut)
{
    uint8_t connect[16];
    int n = net_write_connect(connect, {});
    int flooders[8];
    for (int &f : flooders)
        f = open_raw();
    for (int round = 0; round < 200; round++) {
        for (int f : flooders) {
            // A new port each time: close and open again.
            net_loopback_transport()->close(f);
        }
        for (int &f : flooders) {
            f = open_raw();
            send_raw(f, connect, n);
        }
        tick();
    }
    EXPECT_EQ(server_client_count(), 0);
    add_clients(1, 60);
    until_racing();
    EXPECT_EQ(server_client_count(), 1);
}

// A rider that stops acknowledging reliable messages is dropped once its queue is
// full; the others race on.
TEST_F(ServerHostile, ARiderThatStopsAcknowledgingIsDropped)
{
    add_clients(2, 60);
    until_racing();
    TestClient &deaf = *clients[1];
    // From now on the deaf rider still sends its states but never reads.
    deaf.deaf = true;
    for (int i = 0; i < RELIABLE_QUEUE_MAX + 10 && server_client_count() == 2; i++) {
        net_client_chat(&clients[0]->core, "talk");
        for (int k = 0; k < 2; k++)
            tick();
    }
    for (int i = 0; i < 128 * 12 && server_client_count() == 2; i++)
        tick();
    EXPECT_EQ(server_client_count(), 1);
    EXPECT_EQ(clients[0]->core.state, NET_RACING);
}

// Rider descriptions and chat of absurd length or full of control bytes are cut
// and cleaned, never passed on as they came.
TEST_F(ServerHostile, LongAndControlTextIsCutAndCleaned)
{
    add_clients(2, 60);
    until_racing();
    std::string chat(NET_TEXT_MAX, '\x01');
    chat[0] = 'x';
    ASSERT_TRUE(net_client_chat(&clients[0]->core, chat.c_str()));
    std::string too_long(NET_TEXT_MAX + 1, 'y');
    EXPECT_FALSE(net_client_chat(&clients[0]->core, too_long.c_str()));
    clients[1]->core.events.text = [](void *user, const char *text) {
        ((TestClient *)user)->texts.push_back(text);
    };
    ASSERT_TRUE(run_until([&] { return !clients[1]->texts.empty(); }, 128 * 5));
    const std::string &line = clients[1]->texts[0];
    EXPECT_LE(line.size(), (size_t)NET_TEXT_MAX);
    EXPECT_EQ(line.compare(0, 11, "Rider 0: x "), 0) << line;
    for (char c : line)
        EXPECT_GE((unsigned char)c, 32) << "a control byte passed on";
}

// Uploads: a name with a path, "..", a dash or non-ASCII bytes is refused, one over
// the limit is refused, and neither leaves a file (or part of one) behind; a good
// one lands in the home's uploads folder.
TEST_F(ServerHostile, UploadsAreRefusedUnlessNamedPlainlyAndSmall)
{
    add_clients(1, 60);
    until_racing();
    NetClient &c = clients[0]->core;
    auto upload = [&](const std::string &name, size_t size) {
        ASSERT_TRUE(net_client_command(&c, "sendfile"));
        std::string part = "sendpart -" + std::string(200, 'u');
        for (size_t sent = 0; sent < size; sent += 200)
            ASSERT_TRUE(net_client_command(&c, part.c_str()));
        ASSERT_TRUE(net_client_command(&c, ("namefile " + name).c_str()));
        for (int i = 0; i < 128 * 60 && !c.reliable.out.empty(); i++)
            tick();
        ASSERT_TRUE(c.reliable.out.empty());
    };
    struct Case {
        const char *name;
        size_t size;
        bool stored;
    };
    const Case cases[] = {
        {"good_one.txt", 400, true}, {"../escape.txt", 200, false},   {"a/b.txt", 200, false},
        {"my-file.txt", 200, false}, {"caf\xc3\xa9.txt", 200, false}, {"..", 200, false},
        {"big.txt", 1200, false},
    };
    std::string uploads = server_home + "/uploads";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        upload(k.name, k.size);
        EXPECT_EQ(std::filesystem::exists(uploads + "/good_one.txt"), true);
        if (k.stored) {
            EXPECT_EQ(std::filesystem::file_size(uploads + "/good_one.txt"), k.size);
        }
    }
    // Only the good file is there: nothing partial, nothing outside.
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(uploads)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(std::filesystem::exists(server_home + "/escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(root + "/escape.txt"));
}

} // namespace
