#pragma once

#include "AttachmentRecord.h"

#include <QList>
#include <QStringView>

// The "cid:" references of one text (a message's HTML body) to the
// Content-IDs of the message's attachments, found in one pass over the text.
//
// A reference is "cid:" followed by an attachment's Content-ID, both compared
// ignoring letter case exactly as QString compares case-insensitively. When
// several Content-IDs follow the same "cid:" (one begins with another), the
// reference names the longest; among Content-IDs that differ only in letter
// case, the first attachment's.
//
// The work grows with the length of the text plus that of the Content-IDs,
// whatever they hold: a message with tens of thousands of inline parts, or
// with Content-IDs that contain "cid:" themselves, cannot make it quadratic.
// How: an Aho-Corasick automaton over the reversed, case-folded Content-IDs
// runs backwards over the text that follows each "cid:" (never more than the
// longest Content-ID beyond it); its state at the first character after a
// "cid:" is the longest Content-ID that the text spells out from there, and
// the dictionary links of that state lead to every shorter one. Content-IDs
// that cannot fit after any "cid:", or whose first character follows none,
// are left out of the automaton.
class CidReferences {
public:
    struct Reference {
        qsizetype at = 0;     // where "cid:" begins
        qsizetype length = 0; // of "cid:" and the Content-ID
        int attachment = 0;   // index in the attachment list
    };

    CidReferences(const QList<AttachmentRecord> &attachments, QStringView text);

    // Every reference in text order, overlapping ones included ("cid:cid:x"
    // holds two when both "cid:x" and "x" are Content-IDs).
    const QList<Reference> &list() const { return references_; }

    // For each attachment, whether its Content-ID follows any "cid:" of the
    // text, even one where a longer Content-ID follows as well.
    const QList<bool> &named() const { return named_; }

private:
    QList<Reference> references_;
    QList<bool> named_;
};
