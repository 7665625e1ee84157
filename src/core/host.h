// Services the interpreter asks of whoever embeds it. The program entry (and
// the test driver) fills one Host with standardHost() and may override
// entries; a null entry means the service is absent and the caller falls
// back as documented per entry.
//
//   Host host = standardHost();
//   host.writeError = [](const char* bytes, size_t n) { capture(bytes, n); };
//   setHost(host);
#pragma once
#include "platform/startup.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

struct Cell;
struct Symbol;

struct Host {
  // Runs a module file into a context (owned result); null result when the
  // path names no module file.
  Cell* (*loadModule)(const std::string& path, Symbol* ctx) = nullptr;
  // Runs the programs linked into the executable (start-up, unless "-n").
  void (*runLinkedPrograms)() = nullptr;
  // Fetches an http:// source for load/require (owned text or null).
  Cell* (*httpGet)(const std::string& url) = nullptr;
  // Sends saved text to an http:// name; false when it failed.
  bool (*httpPut)(const std::string& url, std::string_view data) = nullptr;
  // Called by the read-eval loop after a source that asked for server mode.
  void (*startServer)(const std::string& port) = nullptr;
  // In server mode `exit` ends the served connection: closes it, answers true.
  bool (*exitServedConnection)() = nullptr;
  // HTTP request lines met by the REPL (kind: GET 0, HEAD 1, PUT 2, POST 4, DELETE 5).
  void (*httpRequest)(const std::string& rest, int kind) = nullptr;
  // Writes an error report; null writes it to the console's error stream.
  void (*writeError)(const char* bytes, size_t n) = nullptr;
  // Whether the IPv6 address family is selected (null: IPv4).
  bool (*ipv6Selected)() = nullptr;
  // Native imports: calling one, and its name as printed.
  Cell* (*importCall)(Cell* fn, Cell* args) = nullptr;
  std::string (*importName)(const Cell* fn) = nullptr;
  // Structure layouts for `pack`/`unpack` with a structure definition as
  // format (absent: error 64). Pack gets the unevaluated value arguments;
  // both return an owned result, or null when the format is no structure.
  Cell* (*packStruct)(Cell* format, Cell* valueArgs) = nullptr;
  Cell* (*unpackStruct)(Cell* format, Cell* data) = nullptr;
};

// The host in use; read directly on the paths that need it.
extern Host gHost;
inline void setHost(const Host& host) { gHost = host; }

// Every service this build provides (defined by the composition root,
// src/standard_host.cpp).
ORV_STARTUP Host standardHost();

}  // namespace orv
