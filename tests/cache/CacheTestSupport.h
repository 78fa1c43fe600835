#pragma once
// What the cache tests share: a cache database and a users database in a temporary folder,
// the working tables of the study lists, rows put into them with bound values, and the
// sqlite3 tool as an independent reader.

#include "cache/CacheManager.h"
#include "cache/CacheTableDefs.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "tests/common/TestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vqtest {

// A series-list object of a working or cache table.
struct GlobbRow {
    std::string series;
    std::string sop;
    std::string file;
    int sopClassType = 1;
    int isItemCached = -1;
};

class CacheDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath_ = (dir_ / "cache.dat").string();
        usersPath_ = dbPath_ + ".users";
        OpenDatabases();
        g_nCacheUserKey = -1;
    }
    void TearDown() override
    {
        SQLiteProvider::DestroyAll();
        g_nCacheUserKey = -1;
    }

    void OpenDatabases() { SQLiteProvider::CreateInstance(dbPath_, usersPath_, true); }

    // The cache tables (through the cache manager) and the two working tables.
    void CreateAllTables()
    {
        CCacheManager manager;
        ASSERT_TRUE(manager.CreateCacheTables()) << manager.m_strLastError;
        CreateWorkingTables();
    }
    static void CreateWorkingTables()
    {
        GLOBAFile list;
        ASSERT_TRUE(list.CreateGlobaTable()) << list.ErrorText;
        GLOBBFile series("", CObjID(), "");
        ASSERT_TRUE(series.CreateGlobbTable()) << series.ErrorText;
    }

    static void Exec(const std::string& sql, int slot = kCacheDatabaseSlot)
    {
        SQLiteSlotCommand command(slot);
        ASSERT_TRUE(command);
        command->SetCommandText(sql);
        command->ExecuteNonQuery(true);
    }
    // The first column of the first row as a number (0 when there is no row).
    static std::int64_t QueryInt(const std::string& sql, int slot = kCacheDatabaseSlot)
    {
        SQLiteSlotCommand command(slot);
        EXPECT_TRUE(command);
        if (!command)
            return -1;
        command->SetCommandText(sql);
        command->Prepare();
        const std::int64_t value = command->Step() == SQLiteCommand::kRow ? command->GetInt64(0) : 0;
        command->Finalize();
        return value;
    }

    // A study row of the monitor's working study list.
    static void AddTempGloba(int monitor, const CObjID& study, const std::string& patientId,
                             const std::string& globbMd5, const std::string& patientName = "DOE^JOHN")
    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        ASSERT_TRUE(command);
        command->SetCommandText(
            "INSERT INTO TEMP_GLOBA(MonitorIdx, ServerNick, Facility, PatientID, StudyUID, PatientName, Modality, "
            "GlobaMD5, GlobbMD5, PowerModeStatus, BatchPending) "
            "VALUES (?, ?, ?, ?, ?, ?, 'CT', ?, ?, 5, 0)");
        command->Prepare();
        command->BindInt(1, monitor);
        command->BindText(2, study.GetServerNick());
        command->BindText(3, study.GetFacility().GetKey());
        command->BindText(4, patientId);
        command->BindText(5, study.GetUID());
        command->BindText(6, patientName);
        command->BindBlob(7, Bytes("\x01\x00\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x00\x00\x00\x00"));
        if (globbMd5.empty())
            command->BindNull(8);
        else
            command->BindBlob(8, globbMd5);
        command->ExecuteNonQuery(true);
    }

    static void AddGlobbRows(const char* table, int monitor, const CObjID& study, const std::vector<GlobbRow>& rows)
    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        ASSERT_TRUE(command);
        const bool temp = std::string(table) == "TEMP_GLOBB";
        // CHANGED_GLOBB has IsDicomDir and IsItemSent where the others have the cache value and order.
        const bool changed = std::string(table) == "CHANGED_GLOBB";
        int sortOrder = 0;
        for (const GlobbRow& row : rows) {
            command->SetCommandText(std::string("INSERT INTO ") + table +
                                    "(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
                                    "ImageSopClassType, " +
                                    (changed ? "IsDicomDir, IsItemSent" : "IsItemCached, SortOrder") + ", IsLocal" +
                                    (temp ? ", MonitorIdx" : "") + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0" +
                                    (temp ? ", ?" : "") + ")");
            command->Prepare();
            command->BindText(1, study.GetServerNick());
            command->BindText(2, study.GetFacility().GetKey());
            command->BindText(3, study.GetUID());
            command->BindText(4, row.series);
            command->BindText(5, row.sop);
            command->BindText(6, row.file);
            command->BindInt(7, row.sopClassType);
            command->BindInt(8, row.isItemCached);
            command->BindInt(9, sortOrder++);
            if (temp)
                command->BindInt(10, monitor);
            command->ExecuteNonQuery(true);
        }
    }

    // The sqlite3 tool's answer on the cache database (rows of "|"-separated values).
    std::string Sqlite3(const std::string& sql, const std::string& path = {}) const
    {
        int exitCode = -1;
        std::string output = RunAndCapture({"sqlite3", "-batch", path.empty() ? dbPath_ : path, sql}, &exitCode);
        EXPECT_EQ(exitCode, 0) << sql;
        return output;
    }

    TempDir dir_;
    std::string dbPath_;
    std::string usersPath_;
};

}  // namespace vqtest
