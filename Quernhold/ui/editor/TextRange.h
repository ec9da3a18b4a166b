#pragma once

#include <QtGlobal>

// A range of character positions of the editor's text.
struct TextRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool isEmpty() const { return length == 0; }
    bool contains(const TextRange &other) const { return other.location >= location && other.end() <= end(); }
    // The range cut to a text of the given length (an edit may have shortened
    // the text since the range was taken).
    TextRange clamped(int textLength) const
    {
        const int start = qBound(0, location, textLength);
        return {start, qBound(0, end(), textLength) - start};
    }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};
