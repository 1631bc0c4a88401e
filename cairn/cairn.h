#pragma once
// A multiresolution model read from a .crn file: header, patch table and
// node/link index loaded asynchronously through a data source, then single
// patches read on demand by the patch caches.
//
// Phases: 0 waiting for the header, 1 for the patch table, 2 for the index,
// 3 ready. A damaged file never reaches phase 3: `failed()` turns true and a
// line goes to the debug log.
#include "cairn/cn_token.h"
#include "cairn/crn_format.h"
#include "cairn/patch_view.h"

#include <QObject>
#include <QString>

#include <vector>

namespace cn {

class DataSource;

class Cairn : public QObject
{
    Q_OBJECT
public:
    explicit Cairn(QObject *parent = nullptr);
    ~Cairn() override;

    // Opens a file path or an "http://" URL (which must be read-only) and
    // starts loading the tables. False when the source cannot be opened.
    bool open(QString location, bool read_only);
    // The same with a source of the caller's choice; the model takes ownership.
    bool open(DataSource *source, bool read_only);

    // The token of a patch, created on first use. GUI thread.
    CnToken *getToken(uint32_t patch);
    // Reads, decodes and reorders one patch; an invalid view when it cannot be
    // loaded, with *retryable telling whether the read itself failed in a way
    // that may pass (rather than the bytes being damaged). Cache worker thread.
    PatchView loadPatch(uint32_t patch, bool *retryable = nullptr);
    // Frees what loadPatch returned for this patch.
    void releasePatch(uint32_t patch, char *mem);
    // Creates / deletes the token's GL buffers (GL context current); both
    // return the token's size.
    uint32_t uploadPatch(CnToken *token);
    uint32_t dropPatch(CnToken *token);

    const Header &header() const { return m_header; }
    const std::vector<NodeRecord> &nodes() const { return m_nodes; }
    const std::vector<LinkRecord> &links() const { return m_links; }
    const std::vector<PatchRecord> &patches() const { return m_patches; }
    // Every token created so far, indexed by patch (null where none was asked for).
    const std::vector<CnToken *> &tokens() const { return m_tokens; }
    int phase() const { return m_phase; }
    bool failed() const { return m_failed; }
    DataSource *source() const { return m_source; }

    // Parameters the patch decoder is constructed with.
    static const int DECODER_PARAMETERS[6];
    // Post-transform cache size the faces are reordered for.
    static constexpr int VERTEX_CACHE_SIZE = 24;

signals:
    void ready();
    // The tables could not be loaded (a damaged file, a failed transfer).
    void loadingFailed(QString reason);

public slots:
    void dataLoaded(char *mem, int size);
    // The source could not deliver the table asked for.
    void dataFailed();

private:
    void headerLoaded(char *mem, int size);
    void patchTableLoaded(char *mem, int size);
    void indexLoaded(char *mem, int size);
    void requestNext(quint64 offset, uint64_t size);
    void failLoading(const QString &reason);
    void connectSource(bool on);
    char *decodePatch(const PatchRecord &record, char *stored, uint32_t *decodedSize);
    bool describePatch(char *mem, uint64_t available, PatchView &view) const;
    bool indicesInRange(const PatchView &view) const;
    void reorderFaces(PatchView &view) const;

    Header m_header;
    std::vector<NodeRecord> m_nodes;
    std::vector<LinkRecord> m_links;
    std::vector<PatchRecord> m_patches;
    std::vector<CnToken *> m_tokens;
    int m_phase = 0;
    bool m_failed = false;
    int m_expected = 0; // size of the read in flight
    DataSource *m_source = nullptr;
};

} // namespace cn
