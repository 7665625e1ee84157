// Opening a system library, finding and calling a symbol, and the failures.
#include <gtest/gtest.h>

#include "platform/dynlib.h"

namespace orv {
namespace {

TEST(DynlibTest, OpensFindsCallsAndCloses) {
  // The math library is opened by its versioned file name, and the call checks cos(0) == 1 through
  // the found symbol.
  DynLib* lib = dynlibOpen("libm.so.6");
  ASSERT_NE(lib, nullptr) << dynlibLastError();
  auto cosine = reinterpret_cast<double (*)(double)>(dynlibSymbol(lib, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  // A missing symbol gives null, and the last error text names that symbol.
  EXPECT_EQ(dynlibSymbol(lib, "no_such_symbol_here"), nullptr);
  EXPECT_NE(dynlibLastError().find("no_such_symbol_here"), std::string::npos) << dynlibLastError();
  EXPECT_TRUE(dynlibClose(lib));
}

TEST(DynlibTest, MissingLibraryNamesTheFailure) {
  // A path that does not exist gives null, and the error text names the file.
  EXPECT_EQ(dynlibOpen("/nonexistent/libnothing.so"), nullptr);
  EXPECT_NE(dynlibLastError().find("libnothing"), std::string::npos) << dynlibLastError();
}

}  // namespace
}  // namespace orv
