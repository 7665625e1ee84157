// The program's start-up and its read-evaluate-print loop.
#pragma once
#include "platform/startup.h"

#include <string>
#include <string_view>

namespace orv {

// Where the REPL reads lines from: standard input or a served connection.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // One line without its line end; false at the end of input.
  virtual bool readLine(std::string& line) = 0;
  virtual bool isStandardInput() const = 0;
  // A source that shows the prompt itself (the line editor) takes it here.
  virtual bool takePrompt(const std::string&) { return false; }
  // Called before the prompt is made: a served console waits for its client here.
  virtual void beforePrompt() {}
};

void setReplInput(LineSource* source);  // null: standard input
// Handles one input line: command blocks, balanced collection, shell lines.
void handleLine(std::string line);
// Start-up, command line and the REPL; returns the process exit status.
ORV_STARTUP int runMain(int argc, char** argv);
// Ends the process once runMain's work is done (or `exit` ran as an
// outermost form); output is already written.
[[noreturn]] void endProcess(int status);
ORV_STARTUP void initEventSymbols();

}  // namespace orv
