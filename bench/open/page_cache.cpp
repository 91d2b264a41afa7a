/*
 * Maps the file read-only and asks mincore which of its pages are resident, giving the share held;
 * -1 when the file cannot be opened, is empty, or cannot be mapped or queried.
 */
#include "page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

double page_cache_resident(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
        close(fd);
        return -1;
    }
    void *map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return -1;
    long page = sysconf(_SC_PAGESIZE);
    // Rounded up, so a partial last page counts: 10000 bytes with 4096-byte pages gives 3 pages.
    size_t pages = ((size_t)st.st_size + (size_t)page - 1) / (size_t)page;
    std::vector<unsigned char> in_core(pages);
    double resident = -1;
    if (mincore(map, (size_t)st.st_size, in_core.data()) == 0) {
        size_t held = 0;
        for (unsigned char c : in_core)
            held += c & 1;
        resident = (double)held / (double)pages;
    }
    munmap(map, (size_t)st.st_size);
    return resident;
}
