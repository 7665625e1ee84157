// Facts about the running machine and process: the process id, random bytes
// from the system, the processor's identification and network adapters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::platform {

int processId();
// Fills the buffer from the system's random source.
void randomBytes(void* buffer, size_t n);
// The four words of processor identification leaf 0 (EAX, EBX, ECX, EDX);
// zeros where the instruction does not exist.
void cpuIdentification(uint32_t words[4]);
// The hardware address of the first adapter whose address is not all zeros:
// 1 found (bytes filled), 0 every address is zero, -1 no adapter information.
int firstMacAddress(unsigned char bytes[6]);

// Full path of a loaded shared library named by its file name, with or
// without what follows its first "." ("libc" finds libc.so.6); false when
// none is loaded.
bool loadedModulePath(const std::string& name, std::string& path);

}  // namespace orv::platform
