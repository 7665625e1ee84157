// The last network error and its bilingual table: network failures set it
// and return nil (or an "ERR: " text) instead of raising an error.
#pragma once

#include "core/cell.h"

namespace orv {

enum NetError : int {
  NET_OK = 0,
  NET_OPEN = 1,
  NET_DNS = 2,
  NET_SERVICE = 3,
  NET_CONNECT = 4,
  NET_ACCEPT = 5,
  NET_CLOSED = 6,
  NET_BROKEN = 7,
  NET_RECEIVE = 8,
  NET_SEND = 9,
  NET_BIND = 10,
  NET_TOO_MANY = 11,
  NET_LISTEN = 12,
  NET_BAD_IP = 13,
  NET_SELECT = 14,
  NET_PEEK = 15,
  NET_NOT_SOCKET = 16,
  NET_BLOCKING = 17,
  NET_TIMEOUT = 18,
  NET_HTTP_URL = 19,
  NET_HTTP_FILE = 20,
  NET_HTTP_TRANSFER = 21,
  NET_HTTP_INVALID = 22,
  NET_HTTP_NO_RESPONSE = 23,
  NET_HTTP_EMPTY = 24,
  NET_HTTP_HEADER = 25,
  NET_HTTP_CHUNKED = 26,
  NET_TLS_VERIFY = 27,
  NET_TLS_HANDSHAKE = 28,
  NET_ERROR_COUNT = 29,
};

extern int gLastNetError;

// Table text in the language of the ERR setting; "Unknown error" outside it.
const char* netErrorText(int n);
// Sets the last network error; returns nil (the failure result).
Cell* setNetError(int n);
// (number text) for n, as `netError` reports it.
Cell* netErrorReport(int n);
// Sets the last network error and returns its report.
Cell* setNetErrorAndReport(int n);

}  // namespace orv
