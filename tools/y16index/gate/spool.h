// The spool: a run's rows that its database could not take yet, kept in a
// private SQLite file of the spool folder (DIR/UID.spool) until the database
// is back. A live run holds a lock on its own file, so that no other process
// sends it while it is being written. No password is ever in it: the
// database is named as WithoutPassword() shows it.
#ifndef Y16INDEX_TOOL_GATE_SPOOL_H
#define Y16INDEX_TOOL_GATE_SPOOL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "results_db.h"

struct sqlite3;

namespace y16tool {

class Spool {
public:
    ~Spool();
    // A new spool file for `run` of the database `shownTarget`, locked; the
    // folder is made (0700) if it is missing, the file is 0600.
    static std::unique_ptr<Spool> Create(const std::string& folder, const std::string& shownTarget,
                                         const RunInfo& run, std::string& problem);
    // The spool files of `shownTarget` that no live run holds, each locked;
    // a file that cannot be read is left where it is.
    static std::vector<std::unique_ptr<Spool>> Waiting(const std::string& folder,
                                                       const std::string& shownTarget);

    std::string AddInput(size_t position, const InputStart& input);
    // `first` is the first frame's index in the run.
    std::string AddFrames(uint64_t first, const FrameResult* frames, size_t count);
    std::string SetEnd(const RunEnd& end);

    const std::string& Path() const { return path_; }
    // Sends what the file holds to `store` (the frames the database has
    // already are skipped); "" when all of it is stored.
    std::string SendTo(ResultsStore& store, uint64_t& framesStored);
    // Frame rows in the file from index `from` on.
    uint64_t FramesFrom(uint64_t from);
    // Deletes the file; it is all stored.
    void Remove();

private:
    Spool() = default;
    std::string Open(const std::string& path, bool create);
    std::string Exec(const char* sql);
    std::string Problem() const;

    std::string path_;
    int lock_ = -1;
    ::sqlite3* db_ = nullptr;
};

}  // namespace y16tool

#endif
