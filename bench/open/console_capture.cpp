/*
 * `capture_stdout` points descriptor 1 at a temporary file while `work` runs, then restores it and
 * reads the file back. `console_remains` replays carriage returns over those bytes, and `visible`
 * escapes them for printing.
 */
#include "console_capture.h"

#include <stdio.h>
#include <unistd.h>

std::string capture_stdout(const std::function<void()> &work)
{
    // Output buffered before the call is flushed to the real console, not into the scratch file.
    fflush(stdout);
    FILE *scratch = tmpfile();
    int saved = dup(STDOUT_FILENO);
    // When the redirect cannot be set up, `work` still runs and prints to the console.
    if (scratch == NULL || saved < 0 || dup2(fileno(scratch), STDOUT_FILENO) < 0) {
        if (scratch != NULL)
            fclose(scratch);
        if (saved >= 0)
            close(saved);
        work();
        return "(not caught)";
    }
    work();
    // The buffered bytes must reach the scratch file before descriptor 1 is restored.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string bytes;
    rewind(scratch);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), scratch)) > 0)
        bytes.append(buf, n);
    fclose(scratch);
    return bytes;
}

std::string console_remains(const std::string &bytes)
{
    std::string shown, line;
    size_t column = 0;
    auto end_line = [&]() {
        // Trailing blanks are dropped, and an all-blank line becomes empty.
        size_t last = line.find_last_not_of(' ');
        shown += line.substr(0, last == std::string::npos ? 0 : last + 1);
        line.clear();
        column = 0;
    };
    for (char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            end_line();
            shown += '\n';
        } else {
            // Characters overwrite from the cursor, e.g. "abc\rX" leaves "Xbc".
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            column++;
        }
    }
    end_line();
    return shown;
}

std::string visible(const std::string &bytes)
{
    std::string out;
    for (char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}
