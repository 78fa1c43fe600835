#pragma once
// The program's supplement to the DICOM toolkit's data dictionary: our own private
// attributes (group 0021, creator "VOST Systems, Inc."), a few private attributes of two
// modality vendors, and standard attributes under the keywords of earlier editions, so that
// old keywords keep working in overlay-text templates, custom-action placeholders and
// attribute paths.
//
// Each row goes into the first of three dictionaries that has no entry for its tag (looked
// up without a private creator): the toolkit's global dictionary, then the first alias
// dictionary, then the second; a row all three already know is dropped. Name lookups try
// the same three in that order.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"

#include <cstdint>
#include <span>

struct PrivateDictionaryRow {
    std::uint16_t group;
    std::uint16_t element;
    const char* keyword;  // stored and used as is
    const char* vr;       // the toolkit reads the first two letters
    int vmMin;
    int vmMax;                   // 0 or less: unbounded
    const char* privateCreator;  // null for standard attributes
};

// The supplement in table order.
std::span<const PrivateDictionaryRow> PrivateDictionaryTable();

// Adds the supplement once per process; later calls return at once. Called at start-up
// before other threads read datasets, and by every reader of attributes.
void LoadPrivateDictionary();

// The entry whose keyword is `name` with every blank removed ("Patient ID" finds PatientID),
// from the toolkit's dictionary, else the first alias dictionary, else the second; null
// for a null name or one no dictionary knows. The entry belongs to its dictionary; callers
// use only its tag. Any thread.
const DcmDictEntry* FindDictionaryTagByName(const char* name);

// The two alias dictionaries, for inspection (they hold the supplement's alternative names).
const DcmDataDictionary& FirstAliasDictionary();
const DcmDataDictionary& SecondAliasDictionary();
