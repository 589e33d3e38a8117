// Owning pointers over the hiredis objects, each released with its own function.
#ifndef KORVELAN_REDIS_HIREDIS_PTR_H_
#define KORVELAN_REDIS_HIREDIS_PTR_H_

#include <hiredis/hiredis.h>

#include <memory>

namespace korvelan::redis {

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
struct ReaderFree {
  void operator()(redisReader* r) const { redisReaderFree(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;
using ReaderPtr = std::unique_ptr<redisReader, ReaderFree>;

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_HIREDIS_PTR_H_
