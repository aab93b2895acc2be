// The client's body sink and trust-anchor file, against a loopback HTTPS stand-in.

#include <gtest/gtest.h>

#include "crawler/http_client.h"
#include "support/https_stub.h"

using namespace zv;

TEST(HTTPClientSinkTest, BodyGoesToTheSinkWithinItsLimit) {
  test::HTTPSStub stub;
  stub.reply("GET", "/body", 200, std::string(100000, 'x'), "text/plain");
  HTTPClientSettings s;
  s.caFile = stub.trustAnchorFile();
  HTTPClient client(s);

  std::string got;
  HTTPRequest req;
  req.url = stub.url("/body");
  req.bodySink = [&](std::string_view chunk) {
    got.append(chunk);
    // An empty Error tells the client to go on with the next chunk.
    return Error();
  };
  auto whole = client.send(req);
  ASSERT_FALSE(whole.err) << whole.err.text();
  EXPECT_EQ(got.size(), 100000u);
  // The size is still counted although the body went to the sink and value.body stays empty.
  EXPECT_EQ(whole.value.bodySize, 100000);
  EXPECT_TRUE(whole.value.body.empty());
  EXPECT_FALSE(whole.value.bodyLimitHit);

  got.clear();
  req.bodyLimit = 1001;
  auto limited = client.send(req);
  ASSERT_FALSE(limited.err);
  // The sink gets exactly the limit, 1001 of 100000 bytes, and reaching it is reported by a flag,
  // not as a failed send.
  EXPECT_EQ(got.size(), 1001u);
  EXPECT_TRUE(limited.value.bodyLimitHit);

  const Error full = Error::New("disk full");
  req.bodyLimit = -1;
  req.bodySink = [&](std::string_view) { return full; };
  auto refused = client.send(req);
  ASSERT_FALSE(refused.err);
  // An error from the sink comes back in bodyErr while err stays empty, so a caller that writes
  // bodies out has to check both.
  EXPECT_TRUE(refused.value.bodyErr.is(full));

  // Without the stub's trust anchor its certificate is refused.
  HTTPClient plain;
  EXPECT_TRUE(plain.send(req).err);
}
