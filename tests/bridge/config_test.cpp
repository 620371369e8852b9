// The configuration file and the options over it.

#include <gtest/gtest.h>

#include "bridge/broker_fixture.h"
#include "bridge/command_line.h"
#include "mqtt/config_file.h"
#include "mqtt/topics.h"

namespace kstbell::mqtt {
namespace {

using test::TTempDir;

TEST(BridgeConfigTest, AFullFileIsReadAndTheOptionsOverrideIt) {
    TTempDir dir;
    const std::string path = dir.Write("bridge.toml", R"(
[broker]
url = "mqtts://broker.example:8884"
client_id = "hall"
username = "kstbell"
password_file = "secret"
ca_file = "/etc/ssl/ca.pem"
cert_file = "tls/client.pem"
key_file = "tls/client.key"

[topics]
base = "site/horns"
discovery_prefix = "ha"

[poll]
period_ms = 1000
parallel = 8

[devices]
port = 14000
addresses = ["127.0.78.1", "127.0.79.0/30"]

[[devices.horn]]
address = "127.0.80.9"
name = "Loading bay"
input_device_class = "door"

[[devices.horn]]
address = "127.0.81.0/31"
input_device_class = "smoke"
)");
    TBridgeConfig c;
    std::string error;
    ASSERT_TRUE(LoadConfigFile(path, c, error)) << error;
    EXPECT_TRUE(CheckConfig(c, error)) << error;
    EXPECT_EQ(c.ClientId, "hall");
    EXPECT_EQ(c.PasswordFile, dir.Path() + "/secret");
    EXPECT_EQ(c.CaFile, "/etc/ssl/ca.pem");
    EXPECT_EQ(c.KeyFile, dir.Path() + "/tls/client.key");
    EXPECT_EQ(c.BaseTopic, "site/horns");
    EXPECT_EQ(c.PollPeriodMs, 1000);
    EXPECT_EQ(c.Parallel, 8u);
    EXPECT_EQ(c.DevicePort, 14000);
    std::vector<THornEntry> horns;
    ASSERT_TRUE(ExpandDevices(c.Devices, c.MaxHorns, horns, error)) << error;
    ASSERT_EQ(horns.size(), 6u);
    EXPECT_EQ(horns[2].Address, "127.0.79.2");
    EXPECT_EQ(horns[2].InputClass, "");
    EXPECT_EQ(horns[3].Address, "127.0.80.9");
    EXPECT_EQ(horns[3].Name, "Loading bay");
    EXPECT_EQ(horns[3].InputClass, "door");
    EXPECT_EQ(horns[5].Address, "127.0.81.1");
    EXPECT_EQ(horns[5].InputClass, "smoke");

    bridge::TCommandLine line;
    ASSERT_TRUE(bridge::ParseCommandLine({"--config", path, "--broker", "mqtt://127.0.0.1:1999",
                                          "-d", "127.0.0.5", "--base", "other"},
                                         line, error))
        << error;
    bridge::ApplyCommandLine(line, c);
    EXPECT_EQ(c.BrokerUrl, "mqtt://127.0.0.1:1999");
    EXPECT_EQ(c.BaseTopic, "other");
    ASSERT_EQ(c.Devices.size(), 1u);
    EXPECT_EQ(c.Devices[0].Target, "127.0.0.5");
    // TLS files without mqtts:// are a mistake, not ignored.
    EXPECT_FALSE(CheckConfig(c, error));
}

TEST(BridgeConfigTest, TheHornsOfOneBridgeAreBoundedUnlessRaised) {
    std::vector<THornEntry> horns;
    std::string error;
    const std::vector<TDeviceEntry> site{{"127.1.0.0/16", {}, {}}, {"127.2.0.1", {}, {}}};
    EXPECT_FALSE(ExpandDevices(site, kDefaultMaxHorns, horns, error));
    EXPECT_NE(error.find("more than 4096"), std::string::npos) << error;
    EXPECT_NE(error.find("max_horns"), std::string::npos) << error;
    EXPECT_TRUE(horns.empty());

    TTempDir dir;
    TBridgeConfig c;
    ASSERT_TRUE(
        LoadConfigFile(dir.Write("bridge.toml", "[devices]\nmax_horns = 65535\n"), c, error))
        << error;
    ASSERT_TRUE(ExpandDevices(site, c.MaxHorns, horns, error)) << error;
    EXPECT_EQ(horns.size(), 65535u);
    const std::vector<TDeviceEntry> more{{"127.1.0.0/16", {}, {}}, {"127.2.0.1/31", {}, {}}};
    EXPECT_FALSE(ExpandDevices(more, c.MaxHorns, horns, error)) << "65536 with the last two";
}

TEST(BridgeConfigTest, AMistakeNamesTheLineAndKey) {
    const std::pair<std::string, std::string> cases[] = {
        {"[poll]\nperiod_ms = 50\n", ":2: key 'poll.period_ms': must be an integer"},
        {"[poll]\nperiod_ms = \"fast\"\n", ":2: key 'poll.period_ms'"},
        {"[broker]\n\npassword = \"x\"\n", ":3: key 'broker.password': a password is never"},
        {"[broker]\nurl = \"tcp://x\"\n", ":2: key 'broker.url': broker URL"},
        {"[broker]\nurl = \"mqtt://x:0\"\n", ":2: key 'broker.url'"},
        {"[topics]\nbase = \"a/+/b\"\n", ":2: key 'topics.base'"},
        {"[topics]\ndiscovery_prefix = \"ha/\"\n", ":2: key 'topics.discovery_prefix'"},
        {"[topics]\nbase = \"a\\u0001b\"\n", ":2: key 'topics.base': must not contain control"},
        {"[topics]\nbase = \"a\\u0085b\"\n", ":2: key 'topics.base': must not contain control"},
        {"[topics]\nbase = \"$SYS/kstbell\"\n", ":2: key 'topics.base': must not start with $"},
        {"[topics]\nbase = \"" + std::string(kMaxTopicPrefix + 1, 'a') + "\"\n",
         ":2: key 'topics.base': is 201 bytes long, more than 200"},
        {"[topics]\n\ndiscovery_prefix = \"#\"\n",
         ":3: key 'topics.discovery_prefix': must not contain the wildcards"},
        {"[topics]\ndiscovery_prefix = \"$ha\"\n", ":2: key 'topics.discovery_prefix': must not"},
        {"[[devices.horn]]\naddress = \"127.0.0.1\"\ninput_device_class = \"doorbell\"\n",
         ":3: key 'devices.horn.input_device_class': \"doorbell\" is not a binary sensor device "
         "class; one of battery, "},
        {"[[devices.horn]]\naddress = \"127.0.0.1\"\ninput_device_class = 1\n",
         ":3: key 'devices.horn.input_device_class': must be a string"},
        {"[broker]\nurl = \"mqtt://kstbell:hunter2@broker.lan\"\n",
         ":2: key 'broker.url': broker URL \"mqtt://...@broker.lan\": a user name or password "
         "does not belong in the URL; give them as username and password_file"},
        {"[devices]\naddresses = [\"127.0.0.1\", \"horn\"]\n", ":2: key 'devices.addresses'"},
        {"[devices]\nport = 70000\n", ":2: key 'devices.port'"},
        {"[[devices.horn]]\nname = \"x\"\n", ":1: key 'devices.horn.address': is missing"},
        {"[[devices.horn]]\naddress = \"127.0.0.0/24\"\nname = \"x\"\n",
         "key 'devices.horn.name': names one horn"},
        {"[devices]\nhorns = 1\n", ":2: key 'devices.horns': unknown key"},
        {"\n[mqtt]\nbase = \"x\"\n", ":2: key 'mqtt': unknown section"},
        {"poll = 3\n", ":1: key 'poll': must be a table"},
        {"[poll]\nperiod_ms = \n", ":2:"},
    };
    for (const auto& [text, expected] : cases) {
        TTempDir dir;
        const std::string path = dir.Write("bridge.toml", text);
        TBridgeConfig c;
        c.PollPeriodMs = 777;
        std::string error;
        EXPECT_FALSE(LoadConfigFile(path, c, error)) << text;
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(c.PollPeriodMs, 777) << "a refused file changes nothing: " << text;
    }
}

TEST(BridgeConfigTest, BrokerUrls) {
    struct Case {
        std::string text;
        bool ok, tls;
        std::string host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"mqtt://broker.lan", true, false, "broker.lan", 1883},
        {"mqtts://broker.lan", true, true, "broker.lan", 8883},
        {"mqtt://127.0.0.1:1999/", true, false, "127.0.0.1", 1999},
        {"mqtts://[::1]:8884", true, true, "::1", 8884},
        {"mqtt://", false, false, "", 0},
        {"mqtt://host:", false, false, "", 0},
        {"mqtt://host:65536", false, false, "", 0},
        {"mqtt://host:12x", false, false, "", 0},
        {"mqtt://user@host", false, false, "", 0},
        {"mqtts://user:secret@host:8883", false, false, "", 0},
        {"mqtt://[::1", false, false, "", 0},
        {"ws://host", false, false, "", 0},
    };
    for (const auto& c : cases) {
        TBrokerUrl url;
        std::string error;
        EXPECT_EQ(ParseBrokerUrl(c.text, url, error), c.ok) << c.text;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        if (!c.ok) continue;
        EXPECT_EQ(url.Tls, c.tls) << c.text;
        EXPECT_EQ(url.Host, c.host) << c.text;
        EXPECT_EQ(url.Port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace kstbell::mqtt
