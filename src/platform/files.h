// Files and directories: descriptors with their streams, whole-file reads and
// writes, copies, renames, directories and file information. Paths are bytes
// passed to the system unchanged. Every failing call records its system error
// number for `sysError`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orv::platform {

// The system error number of the last script-visible call that failed
// (0 when none, or after it was cleared).
int lastSystemError();
void setLastSystemError(int code);
// Records the C library's current error number (after a stream call failed).
void recordSystemError();
// The C library's text for an error number.
std::string systemErrorText(int code);

// Opens a file by the first letter of a mode ("r", "w", "u", "a"): a
// close-on-exec descriptor with a binary stream on it; -1 on failure.
int openFile(const char* path, char mode, std::FILE** stream);

// Stream access that keeps one buffered path per descriptor.
bool streamSeek(std::FILE* f, int64_t pos, bool toEnd, int64_t* result);
bool streamTell(std::FILE* f, int64_t* pos);
// One line from a stream without its end: LF ends it, CR LF and a CR at the
// end of the data too, a CR before any other byte is dropped. False when the
// stream was at its end; the end-of-file state is cleared afterwards.
bool readStreamLine(std::FILE* f, std::string& line);
// Raw descriptor access (descriptors without a stream).
int64_t readDescriptor(int fd, char* buffer, size_t size);   // -1 on failure
bool seekDescriptor(int fd, int64_t pos, bool toEnd, int64_t* result);
bool tellDescriptor(int fd, int64_t* pos);

// Source files read in windows by the tokenizer: a read-only descriptor, or
// -1 (the last system error is left alone); readSourceAt fills up to n bytes
// from offset and returns the count, short only at the end (0 on failure).
int openSourceFile(const char* path);
size_t readSourceAt(int fd, uint64_t offset, char* buffer, size_t n);
void closeSourceFile(int fd);

// Whole files. readWholeFile fails on directories and unreadable files.
// readWholeFile hands back a malloc'd buffer of *size bytes plus a zero byte.
bool readWholeFile(const char* path, char** data, size_t* size);
bool readWholeFile(const char* path, std::string& text);
bool writeWholeFile(const char* path, const char* bytes, size_t n, bool append);
bool deleteFile(const char* path);

enum class CopyResult { Ok, CannotOpen, SameFile, ReadFailed, WriteFailed };
CopyResult copyFile(const char* from, const char* to);
// Never replaces an existing target.
bool renameNoReplace(const char* from, const char* to);

bool makeDirectory(const char* path);
bool removeDirectory(const char* path);
bool changeDirectory(const char* path);
bool listDirectory(const char* path, std::vector<std::string>& names);

struct FileStatus {
  int64_t size;
  uint32_t mode;
  uint64_t device;
  uint32_t user, group;
  int64_t accessTime, modifyTime, changeTime;
};
bool fileStatus(const char* path, FileStatus& st);
bool pathExists(const char* path);
bool isDirectory(const char* path);
bool realPath(const char* path, std::string& out);

// Converts text between character sets named as iconv knows them; false
// when a set is unknown or the text does not convert.
bool convertText(const char* to, const char* from, const char* bytes, size_t n, std::string& out);

}  // namespace orv::platform
