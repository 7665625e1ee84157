// The HTTP/1.0 file server of server mode: GET, HEAD, PUT and DELETE below
// the document root. One request per connection; every size from the
// client is capped and every path checked before it reaches the files.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "net/server.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/serve.h"
#include "platform/sockets.h"
#include "core/text.h"

namespace orv {

// Declared here and defined elsewhere. sendHead appends its text directly after the status line.
std::string serverSoftwareLine();

namespace {

struct MimeRow {
  const char* ending;
  const char* type;
};
// Matched as case-sensitive name endings, in table order, by mimeTypeFor.
const MimeRow kMimeTypes[] = {
    {".jpg", "image/jpeg"},         {".png", "image/png"},        {".gif", "image/gif"},
    {".css", "text/css"},           {".js", "application/javascript"}, {".pdf", "application/pdf"},
    {".mp3", "audio/mpeg"},         {".mov", "video/quicktime"},  {".mpg", "video/mpeg"},
    {".html", "text/html"},         {".htm", "text/html"},        {".avi", "video/x-msvideo"},
    {".wav", "audio/x-wav"},        {".zip", "application/zip"},
};

struct MethodRow {
  const char* name;
  int kind;  // GET 0, HEAD 1, PUT 2, POST 4, DELETE 5
};
const MethodRow kMethods[] = {{"GET", 0}, {"HEAD", 1}, {"PUT", 2}, {"POST", 4}, {"DELETE", 5}};

// The comparison is exact and case-sensitive, so "get" gives -1.
int methodKind(std::string_view m) {
  for (const MethodRow& r : kMethods)
    if (m == r.name) return r.kind;
  return -1;
}

constexpr const char* kNotFound = "404 File or Directory not found";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Skips every byte up to and including space, so tabs and stray control bytes after the colon are
// dropped as well.
std::string_view afterColon(std::string_view line, size_t prefix) {
  std::string_view v = line.substr(prefix);
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
  return v;
}

// Parses a decimal length with an overflow check.
bool parseLength(std::string_view v, uint64_t& out) {
  // The check before each step guarantees that out * 10 + 9 still fits in 64 bits. An empty value,
  // a sign or any non-digit fails.
  out = 0;
  if (v.empty()) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    if (out > (UINT64_MAX - 9) / 10) return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

using Headers = RequestHeaders;

// Reads header lines up to the empty one. False with a status when the
// request is malformed or too large.
bool readHeaders(ServedConnection& conn, Headers& h, int64_t deadline, const char*& status) {
  // A closed connection or read failure leaves status null, so the caller answers nothing. A
  // timeout gives 408, and an overlong line or too many header lines give 400.
  std::string line;
  for (int count = 0;; ++count) {
    ServedConnection::Read r = conn.readLine(line, serverConfig().maxHeaderLine, deadline);
    if (r == ServedConnection::Read::TooLong) {
      status = "400 Bad Request";
      return false;
    }
    if (r != ServedConnection::Read::Ok) {
      status = r == ServedConnection::Read::TimedOut ? "408 Request Timeout" : nullptr;
      return false;
    }
    if (line.empty()) return true;
    if (count >= serverConfig().maxHeaderLines) {
      status = "400 Bad Request";
      return false;
    }
    applyHeaderLine(line, h);
  }
}

}  // namespace

// Trailing blanks and the CR are cut first, so values carry no line end. The numbers passed to
// afterColon are the lengths of the matched prefixes. A repeated header overwrites the earlier
// value, but badLength, once set, stays set.
void applyHeaderLine(std::string_view l, RequestHeaders& h) {
  while (!l.empty() && static_cast<unsigned char>(l.back()) <= ' ') l.remove_suffix(1);
  if (startsWithNoCase(l, "content-length:")) {
    h.hasLength = true;
    if (!parseLength(afterColon(l, 15), h.length)) h.badLength = true;
  } else if (startsWithNoCase(l, "pragma: append")) {
    h.append = true;
  } else if (startsWithNoCase(l, "content-type:")) {
    h.contentType = std::string(afterColon(l, 13));
  } else if (startsWithNoCase(l, "user-agent:")) {
    h.userAgent = std::string(afterColon(l, 11));
  } else if (startsWithNoCase(l, "cookie:")) {
    h.cookie = std::string(afterColon(l, 7));
  } else if (startsWithNoCase(l, "host:")) {
    h.hasHost = true;
    h.host = std::string(afterColon(l, 5));
  }
}

bool hostAllowed(const std::string& hostPort) {
  std::string host = hostPort;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) return false;
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty() && rest[0] != ':') return false;
  } else {
    size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
  }
  for (char& c : host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "::1") return true;
  if (host.compare(0, 4, "127.") == 0) {
    int dots = 0;
    for (char c : host) {
      if (c == '.') ++dots;
      else if (c < '0' || c > '9') return false;
    }
    if (dots == 3) return true;
  }
  for (const std::string& n : serverConfig().hostNames)
    if (n == host) return true;
  return false;
}

namespace {

// With no type, only the status and software lines are sent and the header is left open. runCgi
// relies on this, because the script's own output follows and completes the header.
void sendHead(ServedConnection& conn, std::string_view status, const char* type, uint64_t length) {
  std::string head = "HTTP/1.0 ";
  head += status;
  head += "\r\n";
  head += serverSoftwareLine();
  if (type) {
    char buf[160];
    snprintf(buf, sizeof buf, "Content-length: %" PRIu64 "\r\nContent-type: %s\r\n\r\n", length, type);
    head += buf;
  }
  conn.send(head);
}

// For HEAD, the length of the body that would have been sent is still announced.
void sendText(ServedConnection& conn, std::string_view status, const char* type, std::string_view body, bool headOnly) {
  sendHead(conn, status, type, body.size());
  if (!headOnly) conn.send(body);
}

// "Status:%d %s" in the status line and an "ERR:" line as the body.
void sendError(ServedConnection& conn, const char* status, std::string_view name, bool headOnly = false) {
  // The status text serves both as the status line and inside the body. The body is cut to 253
  // bytes before the CRLF, so a long name cannot make it larger than 255 bytes.
  std::string body = "ERR:";
  body += status;
  body += ": ";
  body += name;
  if (body.size() > 253) body.resize(253);
  body += "\r\n";
  sendText(conn, status, "text/plain", body, headOnly);
}

void serveFile(ServedConnection& conn, int rootFd, const std::string& path, bool headOnly) {
  uint64_t size = 0;
  // The file is opened relative to the root descriptor, and its size is reported for the
  // Content-length line.
  int fd = platformOpenBeneath(rootFd, path, &size);
  if (fd < 0) {
    sendError(conn, kNotFound, path, headOnly);
    return;
  }
  sendHead(conn, "200 OK", mimeTypeFor(path), size);
  if (!headOnly) {
    std::string chunk;
    uint64_t left = size;
    // The file is sent in pieces of up to 65536 bytes. A failed read or send stops the loop, so
    // the client then receives fewer bytes than announced.
    while (left > 0) {
      uint64_t take = left < (1u << 16) ? left : (1u << 16);
      if (!platformReadExactly(fd, chunk, take) || !conn.send(chunk)) break;
      left -= take;
    }
  }
  platformCloseDescriptor(fd);
}

// Reads a body of exactly the announced length; sends the error itself.
bool readBody(ServedConnection& conn, const Headers& h, const std::string& name, std::string& body, int64_t deadline) {
  // A missing or zero length is refused before anything is read. The cap is checked before the
  // cast to size_t and the read.
  if (!h.hasLength || h.length == 0) {
    sendError(conn, "411 Length required for", name);
    return false;
  }
  if (h.length > serverConfig().maxBody) {
    sendError(conn, "413 Request Entity Too Large", name);
    return false;
  }
  if (conn.readBytes(body, static_cast<size_t>(h.length), deadline) != ServedConnection::Read::Ok) {
    sendError(conn, "500 Problem reading data", name);
    return false;
  }
  return true;
}

void servePut(ServedConnection& conn, int rootFd, const std::string& path, const Headers& h, int64_t deadline) {
  std::string body;
  if (!readBody(conn, h, path, body, deadline)) return;
  bool ok;
  if (h.append) {
    int fd = platformOpenAppendBeneath(rootFd, path);
    // The descriptor is closed before ok is tested, so it is closed even when the write failed.
    ok = fd >= 0 && platformWriteAll(fd, body.data(), body.size());
    if (fd >= 0) ok = platformCloseDescriptor(fd) && ok;
  } else {
    // A new file beside the target replaces it only once complete.
    std::string temp;
    int fd = platformCreateTempBeside(rootFd, path, temp);
    ok = fd >= 0 && platformWriteAll(fd, body.data(), body.size());
    if (fd >= 0) ok = platformCloseDescriptor(fd) && ok;
    if (ok) ok = platformRenameBeneath(rootFd, temp, path);
    // The temporary file is removed only if it was created, and only when writing or renaming
    // failed.
    if (!ok && fd >= 0) platformDeleteBeneath(rootFd, temp);
  }
  if (!ok) {
    sendError(conn, "500 Cannot create file", path);
    return;
  }
  // Only the last path component goes into the reply: "docs/a.txt" gives "a.txt".
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string text = std::to_string(body.size()) + " bytes transferred for " + name + "\r\n";
  sendText(conn, "200 OK", "text/plain", text, false);
}

// Indexed by kind. Slot 3 repeats "PUT" so that the indices line up with HttpKind.
const char* const kMethodNames[] = {"GET", "HEAD", "PUT", "PUT", "POST", "DELETE"};

// Keeps only bytes that cannot break an environment entry.
std::string envValue(std::string_view v) {
  // Drops every byte below space, newline included, so "a\nb" becomes "ab" and one value cannot
  // add a second entry.
  std::string out;
  for (char c : v)
    if (static_cast<unsigned char>(c) >= ' ') out += c;
  return out;
}

// Runs a script with this executable in a fresh environment, input from an
// unlinked private file, output to another; killed after the time limit.
void runCgi(ServedConnection& conn, int rootFd, const std::string& rootPath, const std::string& path, int kind,
            const std::string& query, const Headers& h, const std::string& input) {
  // The script must be a regular file below the root. Its directory becomes the working directory,
  // and the child is started with "./name".
  if (!platformRegularBeneath(rootFd, path)) {
    sendError(conn, kNotFound, path);
    return;
  }
  size_t slash = path.rfind('/');
  // "cgi/x.cgi" gives directory "cgi" and name "x.cgi". A bare "x.cgi" runs in ".".
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string cwd;
  if (!platformDirectoryBeneath(rootFd, rootPath, dir, cwd)) {
    sendError(conn, kNotFound, dir);
    return;
  }
  int in = platformPrivateTempFile();
  int out = platformPrivateTempFile();
  auto closeBoth = [&] {
    if (in >= 0) platformCloseDescriptor(in);
    if (out >= 0) platformCloseDescriptor(out);
  };
  // The input is written completely before the child starts. The rewind below lets the child read
  // it from the start.
  if (in < 0 || out < 0 || !platformWriteAll(in, input.data(), input.size())) {
    closeBoth();
    sendError(conn, "500 failed creating pipe", name);
    return;
  }
  platformRewind(in);
  // The environment is built only from this list, so nothing else from the server's own
  // environment is passed on except OrvalisDIR.
  std::vector<std::string> env = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "DOCUMENT_ROOT=" + envValue(rootPath),
      "SERVER_SOFTWARE=Orvalis",
      std::string("REQUEST_METHOD=") + kMethodNames[kind],
      "QUERY_STRING=" + envValue(query),
      "SCRIPT_NAME=/" + envValue(path),
      "HTTP_HOST=" + envValue(h.host),
      "HTTP_USER_AGENT=" + envValue(h.userAgent),
      "HTTP_COOKIE=" + envValue(h.cookie),
      "ORVALIS_CGI=1",  // the script's input is its data: the run ends with the script
  };
  if (h.hasLength) env.push_back("CONTENT_LENGTH=" + std::to_string(h.length));
  if (!h.contentType.empty()) env.push_back("CONTENT_TYPE=" + envValue(h.contentType));
  std::string v;
  if (platformGetEnv("OrvalisDIR", v)) env.push_back("OrvalisDIR=" + envValue(v));
  SpawnOptions o;
  o.stdinFd = in;
  o.stdoutFd = out;
  o.environment = &env;
  o.workingDirectory = cwd;
  std::string exe = platformExecutablePath();
  int pid = exe.empty() ? -1 : platformSpawn({exe, "./" + name}, o);
  if (pid < 0) {
    closeBoth();
    sendError(conn, "500 failed creating pipe", name);
    return;
  }
  // The limit is in microseconds, counted from the spawn. The loop alternates between reaping the
  // child and a short poll.
  int64_t limit = platformMonotonicMicros() + serverConfig().cgiTimeoutMs * 1000;
  bool ended = false;
  while (!(ended = platformReapIfEnded(pid)) && platformMonotonicMicros() < limit) platformPoll(nullptr, 0, 5000);
  if (!ended) {
    // A child still running at the limit is killed, and its partial output is discarded.
    platformKillChild(pid, 1000);
    closeBoth();
    sendError(conn, "500 CGI time limit exceeded for", name);
    return;
  }
  std::string text;
  // Output is read from the start of the private file, up to the configured body cap.
  bool ok = platformReadFromStart(out, text, serverConfig().maxBody);
  closeBoth();
  if (!ok) {
    sendError(conn, "500 cannot read output of", name);
    return;
  }
  std::string status = "200 OK";
  // A leading "Status:" line replaces "200 OK" and is removed from the output. "Status: 302
  // Found\r\nLocation: /x\r\n\r\n" sends "302 Found", and the text then begins at "Location:". The
  // status is capped at 127 bytes.
  if (text.compare(0, 7, "Status:") == 0) {
    size_t end = 7;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32) ++end;
    size_t from = 7;
    while (from < end && text[from] == ' ') ++from;
    status = text.substr(from, std::min<size_t>(end - from, 127));
    while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
    text.erase(0, end);
  }
  sendHead(conn, status, nullptr, 0);
  // HEAD runs the script but sends none of its output.
  if (kind != 1) conn.send(text);
}

}  // namespace

// The ending match is case-sensitive, so "A.JPG" falls back to text/plain.
const char* mimeTypeFor(std::string_view name) {
  for (const MimeRow& r : kMimeTypes) {
    size_t n = strlen(r.ending);
    if (name.size() >= n && name.substr(name.size() - n) == r.ending) return r.type;
  }
  return "text/plain";
}

bool parseRequestLine(std::string_view line, RequestLine& out) {
  size_t sp = line.find(' ');
  // A method is 1 to 16 uppercase letters. The target must begin with "/", which is dropped from
  // the stored target.
  if (sp == std::string_view::npos || sp == 0 || sp > 16) return false;
  for (size_t i = 0; i < sp; ++i)
    if (line[i] < 'A' || line[i] > 'Z') return false;
  std::string_view rest = line.substr(sp + 1);
  if (rest.empty() || rest[0] != '/') return false;
  size_t sp2 = rest.find(' ');
  std::string_view target = rest.substr(1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - 1);
  bool versioned = false;
  if (sp2 != std::string_view::npos) {
    std::string_view v = rest.substr(sp2 + 1);
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
    // After trailing CR and spaces are cut, the version must be exactly "HTTP/d.d". "GET
    // /a%20b?x=1 HTTP/1.0\r" gives method GET and target "a%20b?x=1".
    if (!(v.size() == 8 && v.substr(0, 5) == "HTTP/" && isdigit(static_cast<unsigned char>(v[5])) && v[6] == '.' &&
          isdigit(static_cast<unsigned char>(v[7]))))
      return false;
    versioned = true;
  }
  out.method = std::string(line.substr(0, sp));
  // A line without a version is accepted only for a known method. A versioned unknown method
  // passes here and is answered with 501 later.
  if (!versioned && methodKind(out.method) < 0) return false;
  out.target = std::string(target);
  out.versioned = versioned;
  return true;
}

bool normalizeRequestPath(std::string_view encoded, std::string& path) {
  path.clear();
  // Decoding is a single pass. A "%" not followed by two hex digits is kept as it is, and "%252e"
  // becomes "%2e" without being decoded again.
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
        hexValue(encoded[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
      i += 2;
    } else {
      path += c;
    }
  }
  if (!path.empty() && path[0] == '/') return false;
  // The checks run after decoding, so "%2e%2e/x" is refused as "../x". Backslash, colon and NUL
  // are refused anywhere in the path.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return false;
  size_t start = 0;
  // Each segment between slashes is compared whole, including the last one, so "a/.." fails while
  // "a/..b" passes.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(start, slash - start, "..") == 0) return false;
    start = slash + 1;
  }
  return true;
}

void serveHttpRequest(ServedConnection& conn, const RequestLine& request, int rootFd, const std::string& rootPath,
                      bool loopbackListener) {
  // One deadline, in microseconds, covers reading both the headers and the body.
  int64_t deadline = platformMonotonicMicros() + serverConfig().requestTimeoutMs * 1000;
  Headers h;
  // A request without a version carries no headers, so h keeps its defaults.
  if (request.versioned) {
    const char* status = nullptr;
    if (!readHeaders(conn, h, deadline, status)) {
      if (status) sendError(conn, status, request.method);
      return;
    }
  }
  int kind = methodKind(request.method);
  if (kind < 0) {
    sendError(conn, "501 Not Implemented", request.method);
    return;
  }
  // The Host check applies only on a loopback listener, and only when a Host header was sent.
  if (loopbackListener && h.hasHost && !hostAllowed(h.host)) {
    sendError(conn, "400 Bad Request", "Host");
    return;
  }
  if (h.badLength) {
    sendError(conn, "400 Bad Request", "Content-length");
    return;
  }
  std::string target = request.target;
  std::string query;
  // The query is split off before decoding, so an encoded "%3F" stays part of the path.
  size_t q = target.find('?');
  if (q != std::string::npos) {
    query = target.substr(q + 1);
    target.resize(q);
  }
  std::string path;
  if (!normalizeRequestPath(target, path)) {
    sendError(conn, kNotFound, target, kind == 1);
    return;
  }
  // A directory target gets index.cgi when that is a regular file, and index.html otherwise.
  if (path.empty() || path.back() == '/')
    path += platformRegularBeneath(rootFd, path + "index.cgi") ? "index.cgi" : "index.html";
  bool cgi = path.size() >= 4 && path.compare(path.size() - 4, 4, ".cgi") == 0;
  switch (kind) {
    case 0:
    case 1:
      // For GET and HEAD, the query string is also given to the script as its input.
      if (cgi) runCgi(conn, rootFd, rootPath, path, kind, query, h, query);
      else serveFile(conn, rootFd, path, kind == 1);
      return;
    case 2:
      servePut(conn, rootFd, path, h, deadline);
      return;
    case 4: {
      // The body is read first so that the answer is not lost to a reset.
      std::string body;
      if (!readBody(conn, h, path, body, deadline)) return;
      // Only scripts named ".cgi" run: a POST never turns a data file into code.
      if (cgi) runCgi(conn, rootFd, rootPath, path, kind, query, h, body);
      else if (platformRegularBeneath(rootFd, path)) sendError(conn, "405 Method Not Allowed", path);
      else sendError(conn, kNotFound, path);
      return;
    }
    // Deletion is relative to the root descriptor, and the reply carries no line end after "File
    // deleted".
    case 5:
      if (platformDeleteBeneath(rootFd, path)) sendText(conn, "200 OK", "text/plain", "File deleted", false);
      else sendError(conn, "500 Could not delete", path);
      return;
    default:
      sendError(conn, "501 Not Implemented", request.method);
      return;
  }
}

}  // namespace orv
