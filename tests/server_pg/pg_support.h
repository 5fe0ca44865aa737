#pragma once

// The throwaway PostgreSQL server CTest starts for these tests (scripts/pg-cluster, fixture
// "kiv_pg"), and a fresh database on it for each test.

#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include <fstream>
#include <random>
#include <string>

namespace kiv::server::test {

/// The admin URL of the test server; fails the test (loudly, no skip) when there is none.
inline std::string pgServerUrl() {
    std::ifstream in(std::string(KIV_PG_STATE) + "/url");
    std::string url;
    std::getline(in, url);
    if (url.empty()) {
        ADD_FAILURE() << "no test PostgreSQL server: run these tests through ctest (the fixture "
                         "starts one) or start it with scripts/pg-cluster start " KIV_PG_STATE;
    }
    return url;
}

/// A database of its own on the test server, dropped (with its connections) at the end.
class TempPgDatabase {
public:
    TempPgDatabase() : m_admin(pgServerUrl()) {
        if (m_admin.empty()) return;
        std::random_device random;
        m_name = "kiv_test_" + std::to_string(random()) + std::to_string(random());
        pqxx::connection c(m_admin);
        pqxx::nontransaction(c).exec("CREATE DATABASE " + m_name);
        m_url = m_admin.substr(0, m_admin.rfind('/') + 1) + m_name;
    }
    ~TempPgDatabase() {
        if (m_url.empty()) return;
        try {
            pqxx::connection c(m_admin);
            pqxx::nontransaction(c).exec("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    TempPgDatabase(const TempPgDatabase&) = delete;
    TempPgDatabase& operator=(const TempPgDatabase&) = delete;

    [[nodiscard]] const std::string& url() const { return m_url; }
    [[nodiscard]] const std::string& name() const { return m_name; }

    /// Runs `sql` as the admin (outside the test database).
    void admin(const std::string& sql) const {
        pqxx::connection c(m_admin);
        pqxx::nontransaction(c).exec(sql);
    }
    /// Ends every connection to this database (as a failover or an operator would).
    void dropConnections() const {
        admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + m_name +
              "' AND pid <> pg_backend_pid()");
    }

private:
    std::string m_admin;
    std::string m_name;
    std::string m_url;
};

}  // namespace kiv::server::test
