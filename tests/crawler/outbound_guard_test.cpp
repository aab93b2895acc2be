#include "crawler/outbound_guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "support/loopback_server.h"

using zv::test::LoopbackServer;

namespace {

// A lookup that answers from a fixed table, as a resolver would.
zv::ExternalIPLookup tableLookup(std::map<std::string, std::vector<std::string>> table) {
  return [table](const std::string&, const std::string& host) -> zv::Result<std::vector<zv::IPAddr>> {
    auto it = table.find(host);
    if (it == table.end()) return zv::Error::New("lookup " + host + ": no such host");
    std::vector<zv::IPAddr> out;
    for (auto& t : it->second) out.push_back(*zv::IPAddr::parse(t));
    return out;
  };
}

// A dial that reaches the loopback fixture whatever public address the guard validated.
zv::ExternalDial loopbackDial(int port, std::vector<std::string>* dialled) {
  return [port, dialled](const std::string&, const std::string& address) -> zv::Result<std::string> {
    if (dialled) dialled->push_back(address);
    return "127.0.0.1:" + std::to_string(port);
  };
}

const std::string kUnsafe = "unsafe external URL: ";

}  // namespace

TEST(OutboundGuard, PublicAddresses) {
  struct Case {
    const char* ip;
    bool publicIP;
  } cases[] = {
      {"8.8.8.8", true},         {"93.184.216.34", true},     {"127.0.0.1", false},     {"10.1.2.3", false},
      {"172.16.5.4", false},     {"172.32.0.1", true},        {"192.168.1.1", false},   {"100.64.0.1", false},
      {"100.128.0.1", true},     {"169.254.1.1", false},      {"192.0.2.7", false},     {"198.51.100.1", false},
      {"203.0.113.9", false},    {"198.18.0.1", false},       {"224.0.0.1", false},     {"255.255.255.255", false},
      {"0.0.0.0", false},        {"::1", false},              {"::", false},            {"::ffff:192.168.1.1", false},
      {"::ffff:8.8.8.8", true},  {"::8.8.8.8", false},        {"2001:db8::1", false},   {"fc00::1", false},
      {"fe80::1", false},        {"ff02::1", false},          {"2002::1", false},       {"64:ff9b::808:808", false},
      {"3fff::1", false},        {"2a00:1450:4001::1", true}, {"2001:4860:4860::8888", true},
  };
  for (auto& c : cases) EXPECT_EQ(zv::isPublicExternalIP(*zv::IPAddr::parse(c.ip)), c.publicIP) << c.ip;
  EXPECT_FALSE(zv::isPublicExternalIP(zv::IPAddr{}));
}

TEST(OutboundGuard, RefusalTexts) {
  auto lookup = tableLookup({{"public.test", {"93.184.216.34"}},
                             {"mixed.test", {"93.184.216.34", "10.0.0.1"}},
                             {"empty.test", {}}});
  struct Case {
    std::string url;
    std::string reason;  // "" = accepted
  } cases[] = {
      {"", "empty URL"},
      {"ftp://public.test/", "only http and https are allowed"},
      {"javascript:alert(1)", "only http and https are allowed"},
      {"http://user:pass@public.test/", "embedded credentials are forbidden"},
      {"http:///path", "host is required"},
      {"http://localhost:8080/", "forbidden host"},
      {"http://app.localhost/", "forbidden host"},
      {"http://LOCALHOST./", "forbidden host"},
      {"http://[fe80::1%25eth0]/", "scoped IP addresses are forbidden"},
      {"http://127.0.0.1/", "host resolves to a non-public address"},
      {"http://10.1.2.3/", "host resolves to a non-public address"},
      {"http://[::1]/", "host resolves to a non-public address"},
      {"http://[::ffff:192.168.1.1]/", "host resolves to a non-public address"},
      {"http://100.64.1.1/", "host resolves to a non-public address"},
      {"http://192.0.2.1/", "host resolves to a non-public address"},
      {"http://mixed.test/", "host resolves to a non-public address"},
      {"http://empty.test/", "host has no IP addresses"},
      {"http://nowhere.test/", "cannot resolve host: lookup nowhere.test: no such host"},
      {"https://public.test/page", ""},
      {"http://93.184.216.34:8080/", ""},
  };
  for (auto& c : cases) {
    zv::Error e = zv::validateExternalURL(c.url, lookup);
    if (c.reason.empty()) {
      EXPECT_FALSE(e) << c.url << ": " << e.text();
      continue;
    }
    ASSERT_TRUE(e) << c.url;
    EXPECT_EQ(e.text(), kUnsafe + c.reason) << c.url;
    EXPECT_TRUE(e.is(zv::errUnsafeExternalURL())) << c.url;
  }
}

TEST(OutboundGuard, DialOnlyValidatedAddresses) {
  auto lookup = tableLookup({{"public.test", {"93.184.216.34", "2001:4860:4860::8888"}}, {"private.test", {"10.0.0.1"}}});
  std::vector<std::string> dialled;
  auto failing = [&](const std::string&, const std::string& a) -> zv::Result<std::string> {
    dialled.push_back(a);
    return zv::Error::New("refused " + a);
  };
  auto r = zv::dialExternalAddress("tcp", "public.test:80", lookup, failing);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(), "refused [2001:4860:4860::8888]:80") << "the last dial error";
  EXPECT_EQ(dialled, (std::vector<std::string>{"93.184.216.34:80", "[2001:4860:4860::8888]:80"}));
  dialled.clear();
  r = zv::dialExternalAddress("tcp", "private.test:80", lookup, failing);
  EXPECT_EQ(r.err.text(), kUnsafe + "host resolves to a non-public address");
  r = zv::dialExternalAddress("tcp", "public.test", lookup, failing);
  EXPECT_EQ(r.err.text(), kUnsafe + "invalid network address");
  EXPECT_TRUE(dialled.empty());
}

class CheckURLStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto note = [this](const std::string& what) {
      std::lock_guard<std::mutex> lk(mu);
      seen.push_back(what);
    };
    s.server.Get("/ok", [note](const httplib::Request& req, httplib::Response& res) {
      note(req.method + " " + req.get_header_value("User-Agent") + " " + req.get_header_value("Accept"));
      res.set_content("ok", "text/html");
    });
    s.server.Get("/nohead", [note](const httplib::Request& req, httplib::Response& res) {
      note(req.method);
      if (req.method == "HEAD") {
        res.status = 405;
        return;
      }
      res.set_content("ok", "text/html");
    });
    s.server.Get("/moved", [note](const httplib::Request& req, httplib::Response& res) {
      note(req.method);
      res.status = 301;
      res.set_header("Location", "/ok#frag");
    });
    s.server.Get("/to-private", [note](const httplib::Request& req, httplib::Response& res) {
      note(req.method);
      res.status = 302;
      res.set_header("Location", "http://192.168.1.10/admin");
    });
    s.start();
    lookup = tableLookup({{"public.test", {"93.184.216.34"}}});
    dial = loopbackDial(s.port(), &dialled);
  }
  std::string at(const std::string& path) { return "http://public.test:" + std::to_string(s.port()) + path; }

  LoopbackServer s;
  std::mutex mu;
  std::vector<std::string> seen;
  std::vector<std::string> dialled;
  zv::ExternalIPLookup lookup;
  zv::ExternalDial dial;
  zv::HTTPClient client = zv::buildClient(2);
};

TEST_F(CheckURLStatusTest, HeadThenGetWithoutFollowing) {
  auto r = zv::checkURLStatusWithLookup(at("/ok"), client, lookup, dial);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.location, "");
  EXPECT_EQ(seen, (std::vector<std::string>{"HEAD Mozilla/5.0 (compatible; KestrumBot/1.0) */*"}));
  ASSERT_FALSE(dialled.empty());
  EXPECT_EQ(dialled[0], "93.184.216.34:" + std::to_string(s.port())) << "only the validated address is dialled";

  seen.clear();
  r = zv::checkURLStatusWithLookup(at("/nohead"), client, lookup, dial);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(seen, (std::vector<std::string>{"HEAD", "GET"}));

  seen.clear();
  r = zv::checkURLStatusWithLookup(at("/moved"), client, lookup, dial);
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.location, at("/ok"));
  EXPECT_EQ(seen.size(), 1u) << "the redirect is not followed";
}

TEST_F(CheckURLStatusTest, GuardRefusalsGiveStatusZeroWithoutGet) {
  auto r = zv::checkURLStatusWithLookup(at("/to-private"), client, lookup, dial);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.location, "");
  EXPECT_EQ(seen, (std::vector<std::string>{"HEAD"})) << "a guard refusal is not retried with GET";

  seen.clear();
  dialled.clear();
  std::string port = std::to_string(s.port());
  for (std::string u : {"http://127.0.0.1:" + port + "/ok", std::string("http://10.1.2.3/ok"), "http://[::1]:" + port + "/ok",
                        "http://localhost:" + port + "/ok", std::string("http://u:p@public.test/ok")}) {
    r = zv::checkURLStatusWithLookup(u, client, lookup, dial);
    EXPECT_EQ(r.status, 0) << u;
  }
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(dialled.empty());
}

TEST_F(CheckURLStatusTest, FailedHeadIsRetriedWithGet) {
  // A host that cannot be reached: HEAD fails (not a guard refusal), so GET is tried too.
  int tries = 0;
  auto refusing = [&](const std::string&, const std::string&) -> zv::Result<std::string> {
    tries++;
    return zv::Error::New("connection refused");
  };
  auto r = zv::checkURLStatusWithLookup(at("/ok"), client, lookup, refusing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tries, 2);
}

TEST(OutboundGuard, SystemLookupRefusesLoopbackFixture) {
  LoopbackServer s;
  std::atomic<int> hits{0};
  s.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    hits++;
    res.set_content("x", "text/plain");
  });
  s.start();
  auto r = zv::checkURLStatus(s.url("/"), zv::buildClient(1));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hits.load(), 0);
}
