#pragma once
// CPatientContextHandler: follows the patient of the CCOW context under the identifier kinds the
// [CCOW] settings rank, tells the main frame when the patient has changed, and proposes a new
// patient to the context when the user opens one.

#include "platform/Types.h"

#include <string>

class CContextHelper;

// The main frame's message: the context's patient changed (wParam 0, lParam 0).
platform::UINT RWM_PATIENT_CONTEXT_UPDATED_MESSAGE();

class CPatientContextHandler {
public:
    // Identifier kinds.
    static constexpr int kPatientID = 1;
    static constexpr int kDFN = 2;
    static constexpr int kICN = 3;
    static constexpr int kSSN = 4;
    static constexpr int kICNorDFN = 5;
    static constexpr int kName = 9;

    explicit CPatientContextHandler(CContextHelper& helper);
    virtual ~CPatientContextHandler() = default;
    CPatientContextHandler(const CPatientContextHandler&) = delete;
    CPatientContextHandler& operator=(const CPatientContextHandler&) = delete;

    void UpdateHandler(bool initial);
    bool HasPatientContext() const { return m_bHasPatientContext; }
    // With [CCOW] PatientIDisSSN a nine-character ID comes back as 123-45-6789.
    std::string GetPatientID() const;
    // Proposes a patient with one or two items; true when the context holds it or nothing could
    // be proposed, false when it was refused or failed.
    bool SetContext(const std::string& key1, const std::string& value1, const std::string& key2,
                    const std::string& value2);
    // Position 1 to 5; true when the position yielded an identifier or a name.
    bool ReadPatientContext(int position);
    // The value of the first item named so (letter case ignored) or, unless exact only, whose
    // name contains it; empty when none matches.
    std::string GetItemValue(const std::string& name, bool exactOnly) const;
    std::string FindItemName(const std::string& name) const;
    void DumpContext();

    int GetIdentifierKind() const { return m_nIdentifierKind; }
    int GetChangeMark() const { return m_nChangeMark; }
    const std::string& GetRawPatientID() const { return m_strPatientID; }
    const std::string& GetDFN() const { return m_strDFN; }
    const std::string& GetICN() const { return m_strICN; }
    const std::string& GetSSN() const { return m_strSSN; }
    const std::string& GetPatientName() const { return m_strPatientName; }

    // "FAMILY^GIVEN^..." as "FAMILY, GIVEN"; a name with one part keeps that part alone.
    static std::string NameFromContext(const std::string& value);

private:
    bool ReadName();
    void SetIdentifier(std::string& field, const std::string& value, int kind);
    // Reads the DFN kind's item: its name into `name`, the value returned.
    std::string ReadDFN(std::string& name) const;

    CContextHelper& m_Helper;
    std::string m_strPatientID;
    std::string m_strDFN;
    std::string m_strICN;
    std::string m_strSSN;
    std::string m_strPatientName;
    int m_nIdentifierKind = 0;
    int m_nChangeMark = 0;
    bool m_bHasPatientContext = false;
};
