// exit_code_witness PROGRAM CODE_FILE: runs PROGRAM on this console with
// these standard handles, waits for it and writes its exit code to
// CODE_FILE, then exits with that code.
//
// Under Wine a program's Unix exit status is not always its exit code:
// once every Windows thread of a process has ended, wineserver gives the
// Unix side about half a second to go, then kills it (SIGKILL). A busy
// machine can make a clean exit end as "killed". The code the program
// returned is kept by the server, and a Windows parent reads it there.

#include <windows.h>

#include <stdio.h>
#include <string.h>

static void inherit(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle != NULL && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: exit_code_witness PROGRAM CODE_FILE\n");
        return 120;
    }
    char command[MAX_PATH + 3];
    if (snprintf(command, sizeof(command), "\"%s\"", argv[1]) >= (int)sizeof(command)) {
        fprintf(stderr, "exit_code_witness: program path too long\n");
        return 121;
    }
    inherit(STD_INPUT_HANDLE);
    inherit(STD_OUTPUT_HANDLE);
    inherit(STD_ERROR_HANDLE);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "exit_code_witness: cannot start %s (error %lu)\n", argv[1],
                GetLastError());
        return 122;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 123;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    FILE *file = fopen(argv[2], "w");
    if (file == NULL) {
        fprintf(stderr, "exit_code_witness: cannot write %s\n", argv[2]);
        return 124;
    }
    fprintf(file, "%lu\n", code);
    fclose(file);
    return (int)code;
}
