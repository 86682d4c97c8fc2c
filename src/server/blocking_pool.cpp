#include "server/blocking_pool.h"

namespace server {

asio::thread_pool& blocking_pool() {
  // Each thread is held by one blocking call at a time: at most a 5-second connect or a
  // 10-second request. Sixteen keep a burst of calls moving while a few of them wait out their
  // time-outs; further calls queue for a thread.
  // Never destroyed: a call still waiting when the process ends must not hold up its exit by
  // the destructor's join.
  static asio::thread_pool* pool = new asio::thread_pool(16);
  return *pool;
}

}  // namespace server
