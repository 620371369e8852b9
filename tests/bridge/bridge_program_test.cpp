// The kstbell-bridge program: its exit on bad configuration, SIGTERM and its last will.

#include <signal.h>

#include "bridge/bridge_fixture.h"

namespace kstbell::mqtt::test {
namespace {

TEST(BridgeProgramTest, BadConfigurationExitsTwoNamingWhatIsWrong) {
    TTempDir dir;
    const std::string bad = dir.Write("bad.toml", "[poll]\nperiod_ms = 5\n");
    const std::string typo = dir.Write("typo.toml",
                                       "[broker]\nurl = \"mqtt://127.0.0.1\"\n"
                                       "\n[devices]\nadresses = [\"127.0.0.1\"]\n");
    const std::string noPassword =
        dir.Write("pw.toml", "[broker]\nusername = \"u\"\npassword_file = \"missing\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"--config", bad, "-d", "127.0.0.1"}, bad + ":2: key 'poll.period_ms'"},
        {{"--config", typo}, typo + ":5: key 'devices.adresses': unknown key"},
        {{"--config", noPassword, "-d", "127.0.0.1"}, dir.Path() + "/missing"},
        {{"--config", dir.Path() + "/absent.toml"}, dir.Path() + "/absent.toml"},
        {{"--broker", "http://127.0.0.1"}, "mqtt://"},
        {{"-d", "127.0.0.300"}, "127.0.0.300"},
        {{"--password", "secret"}, "unknown option --password"},
        {{}, "no horns to bridge"},
        {{"--simulate", "2", "-d", "127.0.0.1"}, "exclude"},
        {{"--base", "kst\x1b[2Jbell", "-d", "127.0.0.1"},
         "--base: the base topic must not contain control characters (one at byte 4)"},
        {{"--broker", "mqtt://kstbell:hunter2@127.0.0.1", "-d", "127.0.0.1"},
         "broker URL \"mqtt://...@127.0.0.1\": a user name or password does not belong"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{KSTBELL_BRIDGE_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunToEnd(argv, out), 2) << c.expected << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
}

struct TRunningBridge {
    TBroker Broker;
    TTempDir Dir;
    TTestClient Client{Broker.Port()};
    std::optional<TChild> Program;

    void Start() {
        Program.emplace(std::vector<std::string>{KSTBELL_BRIDGE_PROGRAM, "--simulate", "2",
                                                 "--broker", Broker.Url(), "--base", kBase},
                        Dir.Path() + "/bridge.log");
        ASSERT_EQ(Client.WaitFor(std::string(kBase) + "/bridge/availability", 20s), "online");
    }
};

TEST(BridgeProgramTest, SigtermPublishesOfflineAndExitsCleanly) {
    TRunningBridge b;
    b.Start();
    for (const char* id : {"024b7a3c6001", "024b7a3c6002"})
        ASSERT_EQ(b.Client.WaitFor(HornTopic(id, "availability")), "online") << id;
    b.Program->Signal(SIGTERM);
    EXPECT_EQ(b.Program->Wait(10s), 0);
    EXPECT_EQ(b.Client.WaitFor(std::string(kBase) + "/bridge/availability",
                               [](const std::string& p) { return p == "offline"; }),
              "offline");
    for (const char* id : {"024b7a3c6001", "024b7a3c6002"})
        EXPECT_EQ(b.Client.Last(HornTopic(id, "availability")), "offline") << id;
}

TEST(BridgeProgramTest, AKilledBridgeLeavesItsLastWill) {
    TRunningBridge b;
    b.Start();
    b.Program->Signal(SIGKILL);
    EXPECT_EQ(b.Program->Wait(10s), 128 + SIGKILL);
    EXPECT_EQ(b.Client.WaitFor(std::string(kBase) + "/bridge/availability",
                               [](const std::string& p) { return p == "offline"; }),
              "offline");
}

}  // namespace
}  // namespace kstbell::mqtt::test
