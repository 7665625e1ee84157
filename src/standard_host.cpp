// The composition root: every host service this build provides.
#include "core/host.h"
#include "module/module.h"
#include "net/http_client.h"
#include "net/server.h"

namespace orv {

Host standardHost() {
  Host h;
  h.loadModule = loadModuleFile;
  h.runLinkedPrograms = startLinkedPrograms;
  h.httpGet = fetchSource;
  h.httpPut = storeSource;
  h.startServer = startServer;
  h.exitServedConnection = exitServedConnection;
  return h;
}

}  // namespace orv
