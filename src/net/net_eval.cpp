// netEval: sends expressions to servers' consoles as "[cmd]" blocks, waits
// for all nodes together and reads their replies back as data (never as
// code to run here).
#include <string>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "front/reader.h"
#include "net/iohandle.h"
#include "net/net_errors.h"
#include "net/server.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "print/printer.h"

namespace orv {

namespace {

// The connect and default reply timeouts are in milliseconds. A reply over 64 MiB (67108864 bytes)
// fails the node with NET_RECEIVE.
constexpr int64_t kConnectTimeoutMs = 60000;
constexpr int64_t kDefaultTimeoutMs = 60000;
constexpr size_t kReplyCap = 64u << 20;
// After a remote error report, the node is finished once it stays quiet this long.
constexpr int64_t kErrorQuietMicros = 100000;

// One target of netEval: host, port, the expression text to send, its socket while open (-1
// otherwise), the reply gathered so far, and result. The node owns result until it is handed to
// the handler or returned.
struct Node {
  std::string host;
  int32_t port = 0;
  std::string text;
  bool raw = false;
  int fd = -1;
  bool connecting = false;  // the connect is under way
  std::string reply;
  bool errorSeen = false;
  int64_t quietUntil = 0;
  bool done = false;
  Cell* result = nullptr;
};

// Closes what is still open and frees results not handed out, also when an
// error leaves netEval.
struct Nodes {
  std::vector<Node> list;
  ~Nodes() {
    for (Node& n : list) {
      if (n.fd >= 0) ioHandleRemove(n.fd);
      if (n.result) deleteCell(n.result);
    }
  }
};

std::string expressionText(Cell* v) { return v->type == T_STRING ? std::string(stringView(v)) : cellToString(v, true); }

// A remote error report at a line start (or right after the prompt), in
// either message language.
bool hasErrorReport(const std::string& s, size_t from) {
  static const char* kMarks[] = {"ERR: ", "错误: "};
  for (const char* m : kMarks) {
    // Searching from 8 bytes before the new data finds a mark split across two received chunks.
    for (size_t p = s.find(m, from > 8 ? from - 8 : 0); p != std::string::npos; p = s.find(m, p + 1)) {
      if (p == 0 || s[p - 1] == '\n') return true;
      if (p >= 2 && s[p - 1] == ' ' && s[p - 2] == '>') return true;
    }
  }
  return false;
}

// Sends the block once connected; a failed send finishes the node.
void sendRequest(Node& n) {
  std::string wire;
  // With a shared secret set, the secret goes first on its own line, since the server checks the
  // first line against it.
  if (!sharedSecret().empty()) wire += sharedSecret() + "\n";
  // The line end before "(exit)" keeps a trailing comment from swallowing it.
  wire += "[cmd]\n" + n.text + "\n(exit)\n[/cmd]\n";
  if (sendAll(n.fd, wire.data(), wire.size()) < 0) {
    ioHandleRemove(n.fd);
    n.fd = -1;
    n.result = netErrorReport(NET_SEND);
    n.done = true;
  }
}

// Starts the node's connect; every node's attempt proceeds at once and the
// collection loop waits for them together.
void beginNode(Node& n) {
  bool pending = false;
  int fd = beginClientSocket(n.host, n.port, &pending);
  if (fd < 0) {
    n.result = netErrorReport(gLastNetError);
    n.done = true;
    return;
  }
  ioHandleAdd(fd, gAddressFamily);
  n.fd = fd;
  n.connecting = pending;
  if (!pending) sendRequest(n);
}

// The value a reply stands for: the last datum the server printed.
Cell* readBack(const std::string& reply) {
  // A leading prompt is dropped, and an empty reply reads back as nil.
  std::string_view text(reply);
  if (text.substr(0, 2) == "> ") text.remove_prefix(2);
  OwnedCell all(readLispAll(text));
  Cell* last = gNil;
  for (Cell* p = all.get()->contents.first; p != gNil; p = p->next) last = p;
  return copyCell(last);
}

void finishNode(Node& n, bool inTime) {
  if (n.fd >= 0) {
    ioHandleRemove(n.fd);
    n.fd = -1;
  }
  n.done = true;
  // A result already set by a send or receive failure is kept. Otherwise a timeout gives nil, raw
  // nodes and error replies give the text as received, and other replies are read back as data.
  if (n.result) return;
  if (!inTime) n.result = newCell(T_NIL);
  else if (n.raw || n.errorSeen) n.result = newString(n.reply);
  else n.result = readBack(n.reply);
  // Swapping with an empty string releases the reply's memory, not just its contents.
  std::string().swap(n.reply);
}

void callHandlerWith(Cell* handler, Cell* value) {
  // The mark frees temporaries the handler call leaves behind.
  TempMark mark;
  if (value) callFunction(handler, &value, 1);
  else callFunction(handler, nullptr, 0);
  mark.free();
}

Cell* p_netEval(Cell* args) {
  Nodes nodes;
  Cell* first = evaluate(args);
  Cell* rest = args->next;
  bool single = false;
  if (first->type == T_STRING) {
    single = true;
    Node n;
    n.host = std::string(stringView(first));
    rest = argInteger(rest, &n.port);
    Cell* expr;
    rest = argEvaluated(rest, &expr);
    n.text = expressionText(expr);
    nodes.list.push_back(std::move(n));
  } else if (first->type == T_LIST) {
    // Each spec is (host port expr [raw]); a spec that is not a list raises.
    OwnedCell specs(copyCell(first));
    for (Cell* spec = specs.get()->contents.first; spec != gNil; spec = spec->next) {
      if (spec->type != T_LIST) raiseError(E_LIST_EXPECTED, copyCell(spec), true);
      Node n;
      char* host;
      Cell* e = argString(spec->contents.first, &host);
      n.host = host;
      e = argInteger(e, &n.port);
      Cell* expr;
      e = argEvaluated(e, &expr);
      n.text = expressionText(expr);
      if (e != gNil) {
        Cell* raw;
        argEvaluated(e, &raw);
        // Any raw value other than nil or undefined asks for the reply as text.
        n.raw = raw->type != T_NIL && raw->type != T_UNDEFINED;
      }
      nodes.list.push_back(std::move(n));
    }
  } else {
    raiseError(E_LIST_OR_STRING_EXPECTED, copyCell(first), true);
  }
  // The connect deadline runs from before the first connect, 60 s for every node alike.
  int64_t connectDeadline = platformMonotonicMicros() + kConnectTimeoutMs * 1000;
  for (Node& n : nodes.list) beginNode(n);

  int32_t timeoutMs = static_cast<int32_t>(kDefaultTimeoutMs);
  OwnedCell handler;
  if (rest != gNil) {
    rest = argInteger(rest, &timeoutMs);
    if (rest != gNil) {
      Cell* h;
      argEvaluated(rest, &h);
      // A handler that is neither a function nor a primitive is silently ignored.
      if (isFunction(h) || h->type == T_PRIMITIVE) handler.c = copyCell(h);
    }
  }
  int64_t start = platformMonotonicMicros();
  // A negative timeout counts as 0, so the first pass finishes every pending node as timed out.
  int64_t deadline = start + static_cast<int64_t>(timeoutMs < 0 ? 0 : timeoutMs) * 1000;
  bool timedOut = false;
  std::vector<NetPollEntry> entries;
  std::vector<Node*> waiting;
  char chunk[65536];
  for (;;) {
    entries.clear();
    waiting.clear();
    for (Node& n : nodes.list) {
      if (n.done) continue;
      // entries[i] belongs to waiting[i]. Connecting nodes are polled with a different event code
      // from nodes awaiting data.
      entries.push_back(NetPollEntry{n.fd, n.connecting ? 2 : 1, 0});
      waiting.push_back(&n);
    }
    if (waiting.empty()) break;
    int64_t now = platformMonotonicMicros();
    if (now >= deadline) {
      for (Node* n : waiting) finishNode(*n, false);
      timedOut = true;
      break;
    }
    if (handler.get()) callHandlerWith(handler.get(), nullptr);
    int64_t wait = deadline - now;
    for (Node* n : waiting) {
      // The wait shrinks to the nearest quiet or connect deadline, never below 0. For example,
      // with 60 s left overall and a quiet deadline 40000 µs away, the poll waits 40000 µs.
      if (n->errorSeen && n->quietUntil - now < wait) wait = n->quietUntil - now > 0 ? n->quietUntil - now : 0;
      if (n->connecting && connectDeadline - now < wait) wait = connectDeadline - now > 0 ? connectDeadline - now : 0;
    }
    // With a handler, each poll lasts at most 10000 µs, so the handler is called again at least
    // that often.
    if (handler.get() && wait > 10000) wait = 10000;
    int r = platformPoll(entries.data(), entries.size(), wait);
    // A failed poll during an interrupt leaves at once, and unfinished nodes keep no result. Any
    // other failed poll finishes every waiting node with its reply so far.
    if (r < 0 && gNetInterruptPending && gNetInterruptPending()) break;
    now = platformMonotonicMicros();
    for (size_t i = 0; i < waiting.size(); ++i) {
      Node& n = *waiting[i];
      bool finished = false;
      if (r < 0) {
        finished = true;
      } else if (n.connecting) {
        // A positive code is a failure and 0 a completed connect. -1 keeps waiting until the
        // connect deadline turns it into NET_TIMEOUT.
        int error = entries[i].ready ? platformConnectEnd(n.fd) : now >= connectDeadline ? NET_TIMEOUT : -1;
        if (error > 0) {
          n.result = netErrorReport(error);
          finished = true;
        } else if (error == 0) {
          n.connecting = false;
          sendRequest(n);
          finished = n.done;
        }
      } else if (entries[i].ready) {
        long got = platformRecv(n.fd, chunk, sizeof chunk);
        if (got > 0) {
          size_t before = n.reply.size();
          if (before + static_cast<size_t>(got) > kReplyCap) {
            n.result = netErrorReport(NET_RECEIVE);
            finished = true;
          } else {
            n.reply.append(chunk, static_cast<size_t>(got));
            if (!n.errorSeen && hasErrorReport(n.reply, before)) n.errorSeen = true;
            // Each chunk after an error report pushes the quiet deadline 100 ms further, so the
            // node ends once the server stops sending.
            if (n.errorSeen) n.quietUntil = now + kErrorQuietMicros;
          }
        } else if (got != -2) {
          finished = true;
        }
      } else if (n.errorSeen && now >= n.quietUntil) {
        finished = true;
      }
      if (!finished) continue;
      finishNode(n, true);
      if (handler.get()) {
        OwnedCell report(newList());
        appendCell(report.get(), newString(n.host));
        appendCell(report.get(), newInteger(n.port));
        // The report list takes over the result, so the node no longer owns it.
        appendCell(report.get(), n.result);
        n.result = nullptr;
        callHandlerWith(handler.get(), report.get());
      }
    }
  }
  // Nodes that never connected reach the handler as well.
  if (handler.get()) {
    // Nodes finished by the overall timeout also still hold results and are reported here.
    for (Node& n : nodes.list) {
      if (!n.result) continue;
      OwnedCell report(newList());
      appendCell(report.get(), newString(n.host));
      appendCell(report.get(), newInteger(n.port));
      appendCell(report.get(), n.result);
      n.result = nullptr;
      callHandlerWith(handler.get(), report.get());
    }
  }
  // The last network error reflects only whether the overall timeout was hit.
  gLastNetError = timedOut ? NET_TIMEOUT : 0;
  if (handler.get()) return gTrue;
  if (single) {
    Cell* r = nodes.list[0].result;
    nodes.list[0].result = nullptr;
    return r ? r : gNil;
  }
  OwnedCell out(newList());
  for (Node& n : nodes.list) {
    // Nodes without a result, such as those left by an interrupt, give nil in their place.
    appendCell(out.get(), n.result ? n.result : newCell(T_NIL));
    n.result = nullptr;
  }
  return out.release();
}

constexpr BuiltinRow rows[] = {
    {"netEval", p_netEval, 0, "(netEval host port expr [timeout-ms [handler]]) | (netEval ((host port expr [raw]) ...) [timeout-ms [handler]])",
     "evaluates expressions on remote servers and reads back the results"},
};

}  // namespace

void installNetEvalBuiltins() { ORV_ADD_BUILTINS(rows, "Distributed evaluation"); }

}  // namespace orv
