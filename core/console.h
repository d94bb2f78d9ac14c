// The console's command table: one row a command (the word after the slash, how
// its arguments are written, the function that runs it, a line of help). Each
// module with commands registers its rows once at start-up, so the chat line
// (app/console.cpp) runs a line by looking its word up here instead of knowing
// every command. Also the argument readers the handlers share, so that every
// command treats missing, extra and absurd arguments alike.
#pragma once

#include <string>

struct ConsoleCommand {
    const char *name; // compared exactly
    const char *args; // how the arguments are written ("<yaw> <pitch>"), "" for none
    // Runs the command; args is the text after the word and the blanks following it.
    void (*run)(const char *args);
    const char *help; // one line for "/help"
};

// Adds a module's rows (kept by pointer: pass a static table). A word already in
// the table keeps its first row; registering the same table again changes nothing.
void console_register(const ConsoleCommand *rows, int count);
// The row for a word, or null.
const ConsoleCommand *console_find(const char *name);
// Every row, sorted by word.
int console_command_count();
const ConsoleCommand *console_command(int index);
// Runs a command line without its slash: the word, blanks, the arguments. False
// when the word names no command (nothing is done then).
bool console_run(const char *line);

// Argument readers: true only when the text holds exactly what is asked for (no
// more, no less) and every number is finite and within what its type can hold.
bool console_int_arg(const char *args, int *out);
bool console_float_args(const char *args, float *out, int count);
// The text with the blanks at its end removed.
std::string console_trimmed(const char *args);
