// Files sent from a client's "outgoing" folder to the server, in simulated time
// over the loopback: a 20 kB file arrives byte for byte on a clean and on a lossy
// network, paced in parts of 256 bytes a quarter second apart; one transfer at a
// time; a refusal stops the sender; a transfer cut off by a disconnect leaves
// nothing on the server.
#include <nettle/sha2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "net/upload.h"
#include "tests/server/net_race.h"
#include "net/transport.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace
{

std::string digest(const std::string &bytes)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), (const uint8_t *)bytes.data());
    uint8_t d[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof d, d);
    std::string hex;
    char two[3];
    for (uint8_t b : d) {
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> folder(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(path, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void collect(void *user, const char *text)
{
    ((std::vector<std::string> *)user)->push_back(text);
}

class NetUpload : public NetRaceTest
{
  protected:
    // Writes the files to send (all are random bytes, zeros and line ends
    // included), starts the server and connects one client.
    void start(double loss, long upload_max, const std::vector<std::pair<std::string, int>> &files)
    {
        std::mt19937 random(99);
        for (const auto &[name, size] : files) {
            std::string bytes(size, '\0');
            for (char &b : bytes)
                b = (char)random();
            sent[name] = bytes;
            ASSERT_TRUE(write_bytes(server_home + "/outgoing/" + name, bytes));
        }
        ServerConfig c;
        c.lobby = 0.5;
        c.warmup = 2;
        c.upload_max = upload_max;
        start_server(c, {"lossy", loss, 1, 0, 0});
        add_clients(1, 60);
        ASSERT_TRUE(run_until([&] { return clients[0]->core.state == NET_RACING; }, 128 * 30));
    }
    bool send(const char *name) { return send_file(&clients[0]->core, name, collect, &said); }
    std::string uploads() const { return server_home + "/uploads"; }

    std::map<std::string, std::string> sent;
    std::vector<std::string> said;
};

class UploadOver : public NetUpload, public ::testing::WithParamInterface<double>
{
};

TEST_P(UploadOver, ATwentyKilobyteFileArrivesByteForByte)
{
    double loss = GetParam();
    LogCapture log;
    start(loss, 1 << 20, {{"track_notes.bin", 20 * 1024}});
    NetClient &c = clients[0]->core;
    ASSERT_TRUE(send("track_notes.bin"));
    EXPECT_EQ(said, std::vector<std::string>{"Sending file"});
    int begun = ticks;
    std::string stored = uploads() + "/track_notes.bin";
    ASSERT_TRUE(run_until([&] { return std::filesystem::exists(stored); }, 128 * 120));
    // 80 parts a quarter second apart: no faster, and not much slower even when
    // every tenth datagram is lost.
    double seconds = (ticks - begun) / 128.0;
    EXPECT_GE(seconds, 80 * UPLOAD_PART_SECONDS - 0.25);
    EXPECT_LT(seconds, loss > 0 ? 60 : 25);
    EXPECT_FALSE(net_upload_running(&c));
    EXPECT_EQ(digest(file_bytes(stored)), digest(sent["track_notes.bin"]));
    EXPECT_EQ(folder(uploads()), std::vector<std::string>{"track_notes.bin"});
    EXPECT_TRUE(log.contains("stored upload 'track_notes.bin' (20480 bytes)"));
    auto &m = clients[0]->messages;
    EXPECT_NE(std::find(m.begin(), m.end(), "File sent"), m.end());
}

INSTANTIATE_TEST_SUITE_P(Loss, UploadOver, ::testing::Values(0.0, 0.1),
                         [](const ::testing::TestParamInfo<double> &info) {
                             return info.param > 0 ? std::string("TenPercentLost")
                                                   : std::string("Clean");
                         });

// A second file started while the first is going stops the first: only the second
// arrives, whole.
TEST_F(NetUpload, OneTransferAtATime)
{
    start(0, 1 << 20, {{"first.dat", 3000}, {"second.dat", 1000}});
    ASSERT_TRUE(send("first.dat"));
    for (int i = 0; i < 128; i++)
        tick();
    ASSERT_TRUE(send("second.dat"));
    EXPECT_EQ(said, (std::vector<std::string>{"Sending file", "Stopping previous transfer",
                                              "Sending file"}));
    std::string stored = uploads() + "/second.dat";
    ASSERT_TRUE(run_until([&] { return std::filesystem::exists(stored); }, 128 * 30));
    for (int i = 0; i < 128 * 2; i++)
        tick();
    EXPECT_EQ(file_bytes(stored), sent["second.dat"]);
    EXPECT_EQ(folder(uploads()), std::vector<std::string>{"second.dat"});
}

// The server refuses a file over its limit part-way: the sender stops and says so,
// and the server keeps nothing.
TEST_F(NetUpload, ARefusalStopsTheSender)
{
    start(0, 1000, {{"too_big.dat", 4000}});
    ASSERT_TRUE(send("too_big.dat"));
    ASSERT_TRUE(run_until([&] { return !net_upload_running(&clients[0]->core); }, 128 * 30));
    auto &m = clients[0]->messages;
    EXPECT_NE(std::find(m.begin(), m.end(), "Send file denied"), m.end());
    for (int i = 0; i < 128 * 2; i++)
        tick();
    EXPECT_TRUE(folder(uploads()).empty());
}

// A client that goes away in the middle of a file leaves nothing on the server,
// not even a part, and a later client's closing name without a file stores nothing.
TEST_F(NetUpload, ADisconnectLeavesNothingPartial)
{
    start(0, 1 << 20, {{"cut_off.dat", 5000}});
    ASSERT_TRUE(send("cut_off.dat"));
    for (int i = 0; i < 128 * 3; i++)
        tick();
    ASSERT_TRUE(net_upload_running(&clients[0]->core));
    net_client_close(&clients[0]->core);
    EXPECT_FALSE(net_upload_running(&clients[0]->core));
    ASSERT_TRUE(run_until([] { return server_client_count() == 0; }, 128 * 30));
    EXPECT_TRUE(folder(uploads()).empty());

    add_clients(1, 60);
    ASSERT_TRUE(run_until([&] { return clients[1]->core.state == NET_RACING; }, 128 * 30));
    ASSERT_TRUE(net_client_command(&clients[1]->core, "namefile cut_off.dat"));
    for (int i = 0; i < 128 * 2; i++)
        tick();
    EXPECT_TRUE(folder(uploads()).empty());
}

// Without a connection nothing is opened or sent.
TEST_F(NetUpload, OfflineNothingStarts)
{
    ASSERT_TRUE(write_bytes(server_home + "/outgoing/here.txt", "x"));
    data_set_home_override(server_home);
    NetClient c;
    EXPECT_FALSE(send_file(&c, "here.txt", collect, &said));
    EXPECT_EQ(said, std::vector<std::string>{"Not connected to server"});
    EXPECT_FALSE(net_upload_running(&c));
}

// Real sockets, once: a file through ruttmoor-relay at 10 % loss to a server in
// this process, on 127.0.0.1 only.
TEST_F(NetUpload, ThroughTheLossyRelayOnRealSockets)
{
    std::random_device r;
    int server_port = 30000 + (int)(r() % 20000), relay_port = server_port + 1;
    std::string bytes(2000, '\0');
    std::mt19937 random(5);
    for (char &b : bytes)
        b = (char)random();
    ASSERT_TRUE(write_bytes(server_home + "/outgoing/relayed.bin", bytes));
    ServerConfig c;
    c.tracks = {"millbrook"};
    c.port = server_port;
    c.bind = "127.0.0.1";
    c.lobby = 1000;
    c.home = server_home;
    c.quiet = true;
    auto now = [] { return vrak_time_to_seconds(vrak_clock()); };
    double t0 = now();
    ASSERT_TRUE(server_start(c, net_udp_transport(), t0));
    ProcessResult relay;
    std::thread relay_thread([&] {
        relay = run_process(std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor-relay",
                            {"--listen", std::to_string(relay_port), "--server",
                             std::to_string(server_port), "--loss", "10", "--seed", "8",
                             "--seconds", "10", "--idle", "1.5"},
                            {}, 0, 20);
    });
    VrakAddress to{};
    to.family = VRAK_IPV4;
    to.ip[0] = 127;
    to.ip[3] = 1;
    to.port = relay_port;
    NetClient client;
    NetClientEvents e;
    e.user = &said;
    e.message = collect;
    ASSERT_TRUE(net_client_open(&client, net_udp_transport(), to, "rm125||||\n1\nUp", "", e, t0));
    std::string stored = uploads() + "/relayed.bin";
    bool started = false;
    // At most 8 s in steps of 2 ms; the relay ends 1.5 s after the last
    // datagram.
    for (int k = 0; k < 4000 && now() - t0 < 8 && !std::filesystem::exists(stored); k++) {
        server_step(now());
        net_client_step(&client, now(), 0);
        if (!started && server_client_count() == 1 && client.client_id != NET_NO_CLIENT)
            started = send_file(&client, "relayed.bin", collect, &said);
        vrak_sleep(0, 2000);
    }
    net_client_close(&client);
    relay_thread.join();
    std::string messages;
    for (const std::string &m : said)
        messages += m + "|";
    ASSERT_TRUE(started) << relay.out << relay.err << messages;
    ASSERT_TRUE(std::filesystem::exists(stored)) << messages;
    EXPECT_EQ(digest(file_bytes(stored)), digest(bytes));
    EXPECT_EQ(relay.status, 0) << relay.err;
}

} // namespace
