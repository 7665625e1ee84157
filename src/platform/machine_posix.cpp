/*
 * Answers questions about the running process and machine through POSIX and Linux calls. These
 * cover the process id, bytes from getrandom, CPUID leaf 0, the first non-zero hardware address
 * from getifaddrs, and the full path of a loaded shared object. The module search hands a
 * ModuleSearch to dl_iterate_phdr through its void pointer; visitModule writes any match into it
 * and stops the walk.
 */
#include "platform/machine.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <link.h>
#include <sys/random.h>
#include <unistd.h>
#if defined(__linux__)
#include <netpacket/packet.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace orv::platform {

int processId() { return static_cast<int>(getpid()); }

void randomBytes(void* buffer, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    // getrandom may return fewer bytes than asked, so the loop advances by what it got; EINTR
    // retries, and any other error leaves the rest of the buffer as it was.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

void cpuIdentification(uint32_t words[4]) {
  // Zeroed first so builds without the instruction still return defined words.
  words[0] = words[1] = words[2] = words[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  words[0] = a;
  words[1] = b;
  words[2] = c;
  words[3] = d;
#endif
}

int firstMacAddress(unsigned char bytes[6]) {
#if defined(__linux__)
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int result = -1;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    // Only AF_PACKET entries carry link-layer addresses; other families are skipped.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
    // An address that is not six bytes long counts as "no usable address" (0) unless a usable one
    // is found later.
    if (ll->sll_halen != 6) {
      if (result < 0) result = 0;
      continue;
    }
    static const unsigned char zero[6] = {};
    if (std::memcmp(ll->sll_addr, zero, 6) == 0) {
      result = 0;
      continue;
    }
    std::memcpy(bytes, ll->sll_addr, 6);
    result = 1;
    break;
  }
  freeifaddrs(list);
  return result;
#else
  (void)bytes;
  return -1;
#endif
}

namespace {
struct ModuleSearch {
  const std::string* name;
  std::string* path;
  bool found;
};

int visitModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
  std::string full = info->dlpi_name;
  size_t slash = full.rfind('/');
  std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  const std::string& want = *search->name;
  // A prefix match must end at a dot: "libc" matches "libc.so.6" because base[4] is '.', but not
  // "libcrypto.so.3".
  if (base == want || (base.size() > want.size() && base.compare(0, want.size(), want) == 0 && base[want.size()] == '.')) {
    *search->path = full;
    search->found = true;
    // A non-zero return stops dl_iterate_phdr after the first match.
    return 1;
  }
  return 0;
}
}  // namespace

bool loadedModulePath(const std::string& name, std::string& path) {
  if (name.empty()) return false;
  ModuleSearch search{&name, &path, false};
  dl_iterate_phdr(visitModule, &search);
  return search.found;
}

}  // namespace orv::platform
