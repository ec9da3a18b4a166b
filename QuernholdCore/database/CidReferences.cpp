#include "CidReferences.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <vector>

namespace {

// Unit `i` of `s` as QString's case-insensitive comparison sees it: a low
// surrogate after a high one stands for their character, folded; every other
// unit is folded on its own (a high surrogate stays itself). Since a
// Content-ID always follows ":", folding the whole text gives the same units
// as folding from the Content-ID on.
inline char32_t folded(const char16_t *s, qsizetype i)
{
    const char16_t u = s[i];
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char32_t(u + 32) : char32_t(u);
    if (QChar::isLowSurrogate(u) && i > 0 && QChar::isHighSurrogate(s[i - 1]))
        return QChar::toCaseFolded(QChar::surrogateToUcs4(s[i - 1], u));
    return QChar::toCaseFolded(char32_t(u));
}

inline const char16_t *unitsOf(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

const QStringView cidPrefix(u"cid:");

// Aho-Corasick over reversed Content-IDs: fed a text from right to left, the
// Content-IDs that begin at the unit just read are the outputs of its state,
// the longest first.
class ReversedAutomaton {
public:
    static constexpr int root = 0;

    // Room for Content-IDs of `units` units in all.
    explicit ReversedAutomaton(qsizetype units)
    {
        // One node per unit at most, and the root; the edge table stays at
        // most three quarters full.
        const quint64 capacity = std::bit_ceil(std::max<quint64>(16, quint64(units + 1) * 4 / 3 + 1));
        edges_.assign(capacity, Edge{noEdge, -1});
        edgeMask_ = capacity - 1;
        edgeShift_ = 64 - std::countr_zero(capacity);
        nodes_.reserve(units + 1);
        nodes_.push_back(Node{});
    }

    // Adds a Content-ID (not empty) and returns its node.
    int insert(const QString &contentId, int attachment)
    {
        const char16_t *s = unitsOf(contentId);
        int node = root;
        for (qsizetype j = contentId.size() - 1; j >= 0; --j) {
            const char32_t unit = folded(s, j);
            const int next = child(node, unit);
            node = next >= 0 ? next : addChild(node, unit);
        }
        if (nodes_[node].attachment < 0)
            nodes_[node].attachment = attachment;
        longest_ = std::max(longest_, contentId.size());
        return node;
    }

    // Computes the suffix and output links, once every Content-ID is in.
    void link()
    {
        // A node's suffix link is shallower than the node, so nodes are
        // linked by depth.
        const int count = int(nodes_.size());
        std::vector<int> start(std::size_t(longest_) + 2, 0);
        for (const Node &node : nodes_)
            ++start[node.depth + 1];
        for (std::size_t d = 1; d < start.size(); ++d)
            start[d] += start[d - 1];
        std::vector<int> order(count);
        for (int v = 0; v < count; ++v)
            order[start[nodes_[v].depth]++] = v;

        for (const int v : order) {
            Node &node = nodes_[v];
            if (v == root)
                continue;
            int link = root;
            if (node.parent != root) {
                for (int f = nodes_[node.parent].fail;; f = nodes_[f].fail) {
                    if (const int next = child(f, node.unit); next >= 0) {
                        link = next;
                        break;
                    }
                    if (f == root)
                        break;
                }
            }
            node.fail = link;
            node.output = node.attachment >= 0 ? v : nodes_[link].output;
        }
    }

    int step(int node, char32_t unit) const
    {
        for (;;) {
            if (const int next = child(node, unit); next >= 0)
                return next;
            if (node == root)
                return root;
            node = nodes_[node].fail;
        }
    }

    int nodeCount() const { return int(nodes_.size()); }
    qsizetype longest() const { return longest_; }
    // The deepest node on the suffix chain of `node` (itself included) that
    // ends a Content-ID, or -1.
    int output(int node) const { return nodes_[node].output; }
    // The next shorter such node after `node`, which ends one.
    int shorterOutput(int node) const { return nodes_[nodes_[node].fail].output; }
    // The first attachment whose Content-ID ends at `node`.
    int attachment(int node) const { return nodes_[node].attachment; }

private:
    static constexpr quint64 noEdge = ~quint64(0);

    // Folded units are below 2^21, so a node index and a unit share one key.
    static quint64 key(int node, char32_t unit) { return (quint64(quint32(node)) << 21) | quint64(unit); }
    quint64 slotOf(quint64 key) const { return (key * 0x9E3779B97F4A7C15ull) >> edgeShift_; }

    int child(int node, char32_t unit) const
    {
        const quint64 k = key(node, unit);
        for (quint64 slot = slotOf(k);; slot = (slot + 1) & edgeMask_) {
            const Edge &edge = edges_[slot];
            if (edge.key == k)
                return edge.target;
            if (edge.key == noEdge)
                return -1;
        }
    }

    int addChild(int node, char32_t unit)
    {
        const int created = int(nodes_.size());
        Node made;
        made.parent = node;
        made.unit = unit;
        made.depth = nodes_[node].depth + 1;
        nodes_.push_back(made);
        const quint64 k = key(node, unit);
        quint64 slot = slotOf(k);
        while (edges_[slot].key != noEdge)
            slot = (slot + 1) & edgeMask_;
        edges_[slot] = Edge{k, created};
        return created;
    }

    struct Node {
        int parent = -1;
        char32_t unit = 0;   // of the edge from the parent
        int depth = 0;
        int fail = root;     // the longest proper suffix that is a node
        int output = -1;
        int attachment = -1; // the first whose Content-ID ends here
    };
    std::vector<Node> nodes_;
    qsizetype longest_ = 0;

    // Edges: open addressing over (node, unit), linear probing.
    struct Edge {
        quint64 key;
        int target;
    };
    std::vector<Edge> edges_;
    quint64 edgeMask_ = 0;
    int edgeShift_ = 64;
};

} // namespace

CidReferences::CidReferences(const QList<AttachmentRecord> &attachments, QStringView text)
    : named_(attachments.size(), false)
{
    const bool anyContentId = std::any_of(attachments.cbegin(), attachments.cend(), [](const AttachmentRecord &a) {
        return a.contentId && !a.contentId->isEmpty();
    });
    if (!anyContentId)
        return;

    // Every "cid:", letter case ignored: no character but C, I and D folds
    // to c, i and d, and none but ":" is ":".
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    std::vector<qsizetype> starts;
    for (qsizetype colon = text.indexOf(u':', 3); colon >= 0; colon = text.indexOf(u':', colon + 1)) {
        if ((s[colon - 3] | 0x20) == u'c' && (s[colon - 2] | 0x20) == u'i' && (s[colon - 1] | 0x20) == u'd')
            starts.push_back(colon - 3);
    }
    if (starts.empty())
        return;

    // Only a Content-ID that fits after the first "cid:" and begins with a
    // unit that follows some "cid:" can be named.
    const qsizetype room = n - (starts.front() + cidPrefix.size());
    std::vector<char32_t> firstUnits;
    for (const qsizetype at : starts) {
        if (at + cidPrefix.size() < n)
            firstUnits.push_back(folded(s, at + cidPrefix.size()));
    }
    std::sort(firstUnits.begin(), firstUnits.end());
    auto canBeNamed = [&](const std::optional<QString> &id) {
        return id && !id->isEmpty() && id->size() <= room
            && std::binary_search(firstUnits.cbegin(), firstUnits.cend(), folded(unitsOf(*id), 0));
    };
    qsizetype units = 0;
    for (const AttachmentRecord &a : attachments) {
        if (canBeNamed(a.contentId))
            units += a.contentId->size();
    }
    if (units == 0)
        return;
    ReversedAutomaton automaton(units);
    std::vector<int> nodeOf(attachments.size(), -1);
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (canBeNamed(attachments.at(i).contentId))
            nodeOf[i] = automaton.insert(*attachments.at(i).contentId, int(i));
    }
    automaton.link();

    // Backwards from the last "cid:". The state stands for the text from
    // `low` up to where the run began; a Content-ID that begins at a
    // reference ends within the longest Content-ID from there, so the run
    // starts afresh wherever the windows of two references do not meet, and
    // every unit is read at most once.
    std::vector<int> found(starts.size(), -1);
    int state = ReversedAutomaton::root;
    qsizetype low = -1;
    for (qsizetype k = qsizetype(starts.size()) - 1; k >= 0; --k) {
        const qsizetype begin = starts[k] + cidPrefix.size();
        const qsizetype end = std::min(n, begin + automaton.longest());
        qsizetype from = low;
        if (low < 0 || end < low) {
            state = ReversedAutomaton::root;
            from = end;
        }
        for (qsizetype j = from - 1; j >= begin; --j)
            state = automaton.step(state, folded(s, j));
        low = begin;
        found[k] = automaton.output(state);
    }

    // Every Content-ID that follows a "cid:" lies on the output chain of the
    // longest one there; a node already marked has its chain marked.
    std::vector<char> marked(automaton.nodeCount(), 0);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const int node = found[k];
        if (node < 0)
            continue;
        const int attachment = automaton.attachment(node);
        references_.append({starts[k], cidPrefix.size() + attachments.at(attachment).contentId->size(), attachment});
        for (int v = node; v >= 0 && !marked[v]; v = automaton.shorterOutput(v))
            marked[v] = 1;
    }
    for (qsizetype i = 0; i < attachments.size(); ++i)
        named_[i] = nodeOf[i] >= 0 && marked[nodeOf[i]];
}
