// The `?` → `$n` rewrite of the PostgreSQL backend: ordinary statements are numbered in order, and
// a `?` the rewrite would mangle (quoted, commented, a jsonb operator) refuses the statement.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "server/db/sql_parameters.h"

namespace kiv::server::test {
namespace {

// A statement with its expected rewrite; a null expectation means that the statement must be
// refused as a whole.
struct RewriteCase {
    const char* name;
    const char* sql;
    const char* expected;  // nullptr: refused
};

void PrintTo(const RewriteCase& k, std::ostream* os) {
    *os << k.sql;
}

class SqlParametersTest : public ::testing::TestWithParam<RewriteCase> {};

// Covers both outcomes with one body, chosen by whether the case has an expected text.
TEST_P(SqlParametersTest, RewritesOrRefuses) {
    const RewriteCase& k = GetParam();
    if (k.expected) {
        EXPECT_EQ(numberedParameters(k.sql), k.expected);
        return;
    }
    try {
        (void)numberedParameters(k.sql);
        // ADD_FAILURE only records the failure and does not throw, so the catch block below
        // handles nothing but the refusal itself. An exception of another kind is not caught and
        // fails the test.
        ADD_FAILURE() << "rewritten instead of refused";
    } catch (const std::logic_error& e) {
        // The whole statement must be quoted in the error, so that it can be found in the source.
        EXPECT_NE(std::string(e.what()).find(k.sql), std::string::npos)
            << "the error names the statement: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, SqlParametersTest,
    ::testing::Values(
        RewriteCase{"none", "SELECT version FROM kiv_schema", "SELECT version FROM kiv_schema"},
        RewriteCase{"compared", "SELECT a FROM t WHERE id = ? AND user_id=?",
                    "SELECT a FROM t WHERE id = $1 AND user_id=$2"},
        RewriteCase{"values", "INSERT INTO t (a, b) VALUES (?,?)",
                    "INSERT INTO t (a, b) VALUES ($1,$2)"},
        RewriteCase{"keywords", "SELECT a FROM t WHERE b LIKE ? ESCAPE '\\' LIMIT ? OFFSET ?",
                    "SELECT a FROM t WHERE b LIKE $1 ESCAPE '\\' LIMIT $2 OFFSET $3"},
        RewriteCase{"case", "SELECT CASE WHEN ? THEN ? ELSE ? END",
                    "SELECT CASE WHEN $1 THEN $2 ELSE $3 END"},
        RewriteCase{"concatenated", "SELECT ? || 'x', ?||b FROM t",
                    "SELECT $1 || 'x', $2||b FROM t"},
        RewriteCase{"cast", "UPDATE t SET a = ?::text WHERE b = strpos(c, ?) > 0",
                    "UPDATE t SET a = $1::text WHERE b = strpos(c, $2) > 0"},
        RewriteCase{"quotes_without_mark", "SELECT 'it''s', \"we\"\"ird\", $$x$$, E'\\'' FROM t",
                    "SELECT 'it''s', \"we\"\"ird\", $$x$$, E'\\'' FROM t"},
        RewriteCase{"comments_without_mark", "SELECT a -- the a\nFROM t /* all */ WHERE b = ?",
                    "SELECT a -- the a\nFROM t /* all */ WHERE b = $1"},
        RewriteCase{"upsert",
                    "INSERT INTO notes (id, version) VALUES (?, ?) ON CONFLICT (id) DO UPDATE SET "
                    "version = excluded.version WHERE notes.version = excluded.version - 1",
                    "INSERT INTO notes (id, version) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE "
                    "SET version = excluded.version WHERE notes.version = excluded.version - 1"},
        RewriteCase{"in_string", "SELECT a FROM t WHERE b = 'why?' AND c = ?", nullptr},
        RewriteCase{"in_doubled_quote_string", "SELECT 'it''s?' FROM t", nullptr},
        RewriteCase{"in_escape_string", "SELECT E'\\'?' FROM t", nullptr},
        RewriteCase{"in_quoted_identifier", "SELECT \"what?\" FROM t WHERE id = ?", nullptr},
        RewriteCase{"in_dollar_quote", "SELECT $$?$$", nullptr},
        RewriteCase{"in_tagged_dollar_quote", "SELECT $fn$ a $$ ? $fn$ FROM t", nullptr},
        RewriteCase{"in_line_comment", "SELECT a FROM t -- by id = ?\nWHERE id = ?", nullptr},
        RewriteCase{"in_block_comment", "SELECT a /* ? */ FROM t", nullptr},
        RewriteCase{"in_nested_block_comment", "SELECT a /* /* */ ? */ FROM t", nullptr},
        RewriteCase{"jsonb_has_key", "SELECT a FROM t WHERE data ? 'key'", nullptr},
        RewriteCase{"jsonb_has_key_after_cast", "SELECT a FROM t WHERE b::jsonb ? 'k'", nullptr},
        RewriteCase{"jsonb_has_key_after_call", "SELECT a FROM t WHERE f(b) ? 'k'", nullptr},
        RewriteCase{"jsonb_any_key", "SELECT a FROM t WHERE data ?| array['a']", nullptr},
        RewriteCase{"jsonb_all_keys", "SELECT a FROM t WHERE data ?& array['a']", nullptr},
        RewriteCase{"jsonb_any_key_tight", "SELECT a FROM t WHERE data?|array['a']", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::test
