// kiv-server in this process on a PostgreSQL database: text PostgreSQL cannot hold is refused
// before it reaches the database.

#include "pg_support.h"
#include "tests/support/nul_text_cases.h"

namespace kiv::server::test {
namespace {

class PgNulTextTest : public NulTextTest {
protected:
    void configure(ServerOptions& o) override { o.databaseUrl = m_db.url(); }

    TempPgDatabase m_db;
};

TEST_P(PgNulTextTest, RefusesAndKeepsEverything) {
    refusesAndKeepsEverything();
}

INSTANTIATE_TEST_SUITE_P(Writes, PgNulTextTest, ::testing::ValuesIn(nulTextCases()),
                         nulTextCaseName);

}  // namespace
}  // namespace kiv::server::test
