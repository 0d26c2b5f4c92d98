// A prepared SQLite statement for the results file and the spool: finalizes
// itself, binds texts ("" as NULL where asked), numbers (NULL where absent)
// and doubles (NaN as NULL) by position from 1, and reads columns back.
#ifndef Y16INDEX_TOOL_GATE_SQLITE_STATEMENT_H
#define Y16INDEX_TOOL_GATE_SQLITE_STATEMENT_H

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "results_db.h"

namespace y16tool {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return s_ != nullptr; }
    void Text(int i, const std::string& text, bool emptyIsNull = true) {
        if (emptyIsNull && text.empty()) sqlite3_bind_null(s_, i);
        else sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Int(int i, int64_t value, bool present = true) {
        if (present) sqlite3_bind_int64(s_, i, value);
        else sqlite3_bind_null(s_, i);
    }
    void Double(int i, double value) {
        if (std::isnan(value)) sqlite3_bind_null(s_, i);
        else sqlite3_bind_double(s_, i, value);
    }
    // A frame's columns, file to failed, at 2 to 10 (1 being the run's id or
    // the spool's sequence number).
    void Frame(const FrameResult& f) {
        Text(2, f.file, false);
        Int(3, static_cast<int64_t>(f.frame));
        Int(4, f.figures.halfDiff);
        Double(5, f.figures.mean);
        Double(6, f.figures.stdDev);
        Double(7, f.figures.nonUniformity);
        Double(8, f.figures.contrastToNoise);
        Text(9, f.judged ? (f.passed ? "pass" : "fail") : "");
        Text(10, f.judged ? f.failed : "", !f.judged);
    }
    bool Step() { return sqlite3_step(s_) == SQLITE_ROW; }
    bool Done() { return sqlite3_step(s_) == SQLITE_DONE; }
    void Reset() { sqlite3_reset(s_); }
    std::string TextAt(int i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return text ? std::string(text, sqlite3_column_bytes(s_, i)) : std::string();
    }
    int64_t IntAt(int i) const { return sqlite3_column_int64(s_, i); }
    bool NullAt(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
    double DoubleAt(int i) const {
        return NullAt(i) ? std::numeric_limits<double>::quiet_NaN() : sqlite3_column_double(s_, i);
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace y16tool

#endif
