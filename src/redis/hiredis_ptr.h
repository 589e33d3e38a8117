// Owning pointers over the hiredis objects, each released with its own function.
#ifndef KORVELAN_REDIS_HIREDIS_PTR_H_
#define KORVELAN_REDIS_HIREDIS_PTR_H_

#include <hiredis/hiredis.h>

#include <memory>

namespace korvelan::redis {

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
struct ContextFree {
  void operator()(redisContext* c) const { redisFree(c); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;
using ContextPtr = std::unique_ptr<redisContext, ContextFree>;

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_HIREDIS_PTR_H_
