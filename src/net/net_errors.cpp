/*
 * Holds the last network error code and turns codes into texts and reports. The table is indexed
 * by the NetError value, and netErrorText picks a column by the ERR setting. netErrorReport builds
 * the (number text) list that the netError builtin and setNetErrorAndReport return. Failing
 * network code stores a code here rather than raising an error.
 */
#include "net/net_errors.h"

#include <string_view>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/settings.h"

namespace orv {

int gLastNetError = 0;

namespace {

struct NetErrorRow {
  const char* english;
  const char* chinese;
};

const NetErrorRow kNetErrors[NET_ERROR_COUNT] = {
    {"No error", "无错误"},
    {"Cannot open socket", "不能打开套接字"},
    {"DNS resolution failed", "DNS解析失败"},
    {"Not a valid service", "无效服务"},
    {"Connection failed", "连接失败"},
    {"Accept failed", "应答失败"},
    {"Connection closed", "连接已关闭"},
    {"Connection broken", "连接已断开"},
    {"Socket recv failed", "套接字接收失败"},
    {"Socket send failed", "套接字发送失败"},
    {"Cannot bind socket", "不能绑定套接字"},
    {"Too many sockets in netSelect", "netSelect太多套接字"},
    {"Listen failed", "侦听失败"},
    {"Badly formed IP", "IP格式错误"},
    {"Select failed", "Select失败"},
    {"Peek failed", "Peek 失败"},
    {"Not a valid socket", "无效的套接字"},
    {"Cannot block or unblock socket", "不能够阻塞或解阻塞套接字"},
    {"Operation timed out", "操作超时"},
    {"HTTP bad formed URL", "HTTP URL格式错误"},
    {"HTTP file operation failed", "HTTP 文件操作失败"},
    {"HTTP transfer failed", "HTTP 传输失败"},
    {"HTTP invalid response from server", "HTTP 服务器无效应答"},
    {"HTTP no response from server", "HTTP 服务器无应答"},
    {"HTTP document empty", "HTTP 空文档"},
    {"HTTP error in header", "HTTP 文件头错误"},
    {"HTTP error in chunked format", "HTTP chunk 格式错误"},
    {"TLS certificate verification failed", "TLS 证书验证失败"},
    {"TLS handshake failed", "TLS 握手失败"},
};

// Cuts a text to at most max bytes without splitting a UTF-8 character.
std::string_view cutText(std::string_view t, size_t max) {
  if (t.size() <= max) return t;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  return t.substr(0, n);
}

Cell* p_netError(Cell* args) {
  int32_t n = gLastNetError;
  // An argument reports that number, whatever the last error is. Without one, a last error of 0
  // gives nil.
  if (args != gNil) {
    argInteger(args, &n);
  } else if (n == 0) {
    return gNil;
  }
  return netErrorReport(n);
}

constexpr BuiltinRow rows[] = {
    {"netError", p_netError, 0, "(netError [number])", "the last network error as (number text), or nil"},
};

}  // namespace

void installNetErrorBuiltins() { ORV_ADD_BUILTINS(rows, "Sockets"); }

const char* netErrorText(int n) {
  if (n < 0 || n >= NET_ERROR_COUNT) return "Unknown error";
  return gSettings.err ? kNetErrors[n].chinese : kNetErrors[n].english;
}

Cell* setNetError(int n) {
  gLastNetError = n;
  return gNil;
}

Cell* netErrorReport(int n) {
  Cell* list = newList();
  appendCell(list, newInteger(n));
  // Longer texts are cut to 39 bytes on a character boundary.
  appendCell(list, newString(cutText(netErrorText(n), 39)));
  return list;
}

Cell* setNetErrorAndReport(int n) {
  gLastNetError = n;
  return netErrorReport(n);
}

}  // namespace orv
