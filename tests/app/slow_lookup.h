// A host name whose lookup takes SLOW_LOOKUP_SECONDS, as on a network whose name server does not
// answer: the window tests close the window while it is being looked up. Looking it up ends in
// 127.0.0.1.
#pragma once

namespace tk::test {

inline constexpr const char* SLOW_LOOKUP_HOST = "slow-lookup.test";
inline constexpr int SLOW_LOOKUP_SECONDS = 8;

}  // namespace tk::test
