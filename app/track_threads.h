// The track reader's grid pass on several threads: the same pixels and markers as the
// one-thread pass of track.cpp. Measured no faster than that pass here, so it runs only for
// pictures of TrackThreadsMinPixels and more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/track.h"
#include "app/track_paint.h"

// Pictures of fewer pixels keep to the calling thread (the start: INT32_MAX, more than any
// track file describes, so that the pass is off).
extern int32_t TrackThreadsMinPixels;
// The bytes of the file taken per step of the threaded pass (the start: 4 MiB).
extern size_t TrackThreadsChunkBytes;

// The markers one piece of the file collected, in file order: the first TrackMarkerSlots.
struct TrackMarkerList {
    TrackMarker* slots;  // TrackMarkerSlots of them
    int32_t count;
};

// While set on a thread, TrackMarkerAdd on that thread collects into this list instead of
// TrackMarkers, so that pieces of the file painted at the same time keep their markers apart.
extern thread_local TrackMarkerList* TrackMarkerSink;

// The threads for the grid pass of a width x height picture: ImageThreads (0: every processor
// online), 1 for a small picture and for two threads (slower than one here; a test that sets
// TrackThreadsMinPixels to 0 gets two).
int32_t TrackGridThreads(int32_t width, int32_t height);

// The grid pass on `threads` threads (2 or more), from the stream's position on: cells painted
// by `paint`, markers added to TrackMarkers in file order. False, with nothing read, when its
// memory could not be had; the caller then runs the one-thread pass.
bool TrackReadGridThreads(std::FILE* f, Image* image, int32_t width, int32_t height,
                          TrackPaintFn paint, int32_t threads);
