// The real-server fixture that the Redis tests stand on.
#include "support/redis_server.h"

#include <gtest/gtest.h>

namespace korvelan::testing {
namespace {

TEST(RedisServerFixture, AnswersAndComesBackOnTheSamePort) {
  RedisServer server;
  EXPECT_TRUE(server.command({"SET", "k", "v"}).ok());
  EXPECT_EQ(server.command({"GET", "k"}).text, "v");
  const int port = server.port();
  server.stop();
  // kNone means that no reply came at all, which is different from a nil or an error reply.
  EXPECT_EQ(RespCommand(port, {"PING"}).type, RespReply::Type::kNone);
  server.start();
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(server.command({"PING"}).text, "PONG");
}

TEST(RedisServerFixture, RequiresThePasswordWhenGivenOne) {
  RedisServerOptions options;
  options.password = "s3cret";
  RedisServer server(options);
  // RespCommand is given only a port and so sends no password, while server.command logs in by
  // itself. The same GET is refused here and finds no key below.
  EXPECT_EQ(RespCommand(server.port(), {"GET", "k"}).type, RespReply::Type::kError);
  EXPECT_EQ(server.command({"GET", "k"}).type, RespReply::Type::kNil);
}

}  // namespace
}  // namespace korvelan::testing
