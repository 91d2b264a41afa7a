// Whether a Matroska file holds Cues, its index of key frames: found by
// walking the Segment's top-level elements, as the Cues id can turn up by
// chance inside a gigabyte of frame data.
#pragma once

#include <string>

enum cues_answer { CUES_NONE, CUES_PRESENT, CUES_UNKNOWN };

cues_answer matroska_cues(const std::string &path);
