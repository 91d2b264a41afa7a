#include "matroska_cues.h"

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

namespace {

const uint32_t ebml_header_id = 0x1A45DFA3;
const uint32_t segment_id = 0x18538067;
const uint32_t cues_id = 0x1C53BB6B;
const uint64_t unknown_size = UINT64_MAX;

// An EBML variable-length number at `*at`: the id keeps its length marker,
// a size drops it (all ones is "unknown"). False past the end.
bool read_vint(int fd, uint64_t *at, bool is_id, uint64_t *value)
{
    uint8_t bytes[8];
    if (pread(fd, bytes, 1, (off_t)*at) != 1 || bytes[0] == 0)
        return false;
    int length = __builtin_clz((unsigned)bytes[0]) - 23;  // leading zeros of the byte, plus one
    if (is_id && length > 4)
        return false;
    if (length > 1 && pread(fd, bytes + 1, length - 1, (off_t)*at + 1) != length - 1)
        return false;
    uint64_t v = is_id ? bytes[0] : (uint64_t)(bytes[0] & (0xFF >> length));
    bool all_ones = v == (uint64_t)(0xFF >> length);
    for (int i = 1; i < length; i++) {
        v = (v << 8) | bytes[i];
        all_ones = all_ones && bytes[i] == 0xFF;
    }
    *at += (uint64_t)length;
    *value = !is_id && all_ones ? unknown_size : v;
    return true;
}

bool read_element(int fd, uint64_t *at, uint64_t *id, uint64_t *size)
{
    return read_vint(fd, at, true, id) && read_vint(fd, at, false, size);
}

} // namespace

cues_answer matroska_cues(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return CUES_UNKNOWN;
    off_t file_size = lseek(fd, 0, SEEK_END);
    uint64_t at = 0, id, size;
    cues_answer answer = CUES_UNKNOWN;
    if (read_element(fd, &at, &id, &size) && id == ebml_header_id && size != unknown_size) {
        at += size;
        if (read_element(fd, &at, &id, &size) && id == segment_id) {
            uint64_t end = size == unknown_size ? (uint64_t)file_size : at + size;
            answer = CUES_NONE;
            while (at < end && answer == CUES_NONE) {
                if (!read_element(fd, &at, &id, &size) || size == unknown_size)
                    answer = CUES_UNKNOWN;  // cut short, or a child whose end only its contents tell
                else if (id == cues_id)
                    answer = CUES_PRESENT;
                else
                    at += size;
            }
        }
    }
    close(fd);
    return answer;
}
