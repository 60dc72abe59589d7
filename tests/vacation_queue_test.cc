// The vacation period queue GLOQVAC: its 1706-byte entry layout checked on
// the bytes, the byte forms of each type, the FCH_MDF overlay, the buffer as
// the module is loaded, and the memory queue operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/vacation_queue.h"
#include "platform/errors.h"

namespace quirv {
namespace {

using Bytes = std::vector<uint8_t>;

// The image of an entry cleared by field type: zero bytes, with spaces in
// the text fields (FCH_MDF and the five flags of each FECHAS element).
Bytes ClearedImage() {
  // FCH_MDF sits at 811 to 818. Each FECHAS element takes 9 bytes, a 4-byte FECHA and then five
  // one-byte flags, so the flags start 4 bytes in: the last element (k = 89) begins at 896 + 801 =
  // 1697 and its flags fill 1701 to 1705, the end of the entry.
  Bytes b(zorda::layout::kEntrySize, 0);
  std::memset(b.data() + 811, ' ', 8);
  for (int k = 0; k < 90; ++k) std::memset(b.data() + 896 + 9 * k + 4, ' ', 5);
  return b;
}

// The bytes are copied out, so a result kept in a variable still shows the old content after the
// buffer is written again.
Bytes At(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

// The result of FromCalendar is dereferenced unchecked, so pass real calendar dates only.
Date D(int y, int m, int d) { return *Date::FromCalendar(y, m, d); }

// First: the process is fresh here.
TEST(VacationQueueTest, IsEmptyWithItsBufferClearedByFieldTypeWhenLoaded) {
  // GLOQVAC::QUEUE is shared by the whole process, and the last test of the file writes F_SAL_R
  // and W_VAC in its buffer without clearing them. The checks here hold only if this test runs
  // before that one.
  EXPECT_EQ(GLOQVAC::QUEUE.Records(), 0u);
  ASSERT_EQ(GLOQVAC::QUEUE.entry_size(), 1706u);
  EXPECT_EQ(At(GLOQVAC::QUEUE.buffer(), 1706), ClearedImage());
  EXPECT_EQ(GLOQVAC::FCH_MDF.Get(), "        ");
  // FECHAS is indexed from 1, so element 90 is the last and its COLA is byte 1705.
  EXPECT_EQ(GLOQVAC::FECHAS[90].COLA.Get(), " ");
  EXPECT_EQ(GLOQVAC::EMPLEADO.Get(), "");
  EXPECT_TRUE(GLOQVAC::F_SAL_R.Get().is_zero());
}

TEST(VacationQueueTest, ClearEntryGivesTheSameImageFromAnyContent) {
  // 0xAA is neither zero nor a space, so a byte that ClearEntry skipped would show in the
  // comparison.
  Bytes e(1706, 0xAA);
  zorda::layout::ClearEntry(e.data());
  EXPECT_EQ(e, ClearedImage());
}

TEST(VacationQueueTest, FieldsThatThePassReadsLieAtTheirOffsets) {
  Bytes e = ClearedImage();
  // A date is stored as day, month, then the year in two bytes: 15, 1, 0x07E8 is 15 January 2024.
  e[70] = 15;
  e[71] = 1;
  e[72] = 0xE8;  // 2024, low byte first
  e[73] = 0x07;
  e[74] = 1;
  e[75] = 2;
  e[76] = 0xE8;
  e[77] = 0x07;
  e[895] = 4;
  EXPECT_EQ(GLOQVAC::F_SAL_R.Get(e.data()), D(2024, 1, 15));
  EXPECT_EQ(GLOQVAC::F_REG_R.Get(e.data()), D(2024, 2, 1));
  EXPECT_EQ(GLOQVAC::W_VAC.Get(e.data()), 4);
  e[895] = 9;
  EXPECT_EQ(GLOQVAC::W_VAC.Get(e.data()), 9);

  // The same layout in the other direction, on a new image so that the bytes set by hand above
  // cannot make a check pass.
  Bytes w = ClearedImage();
  GLOQVAC::F_SAL_R.Set(w.data(), D(2026, 12, 31));
  GLOQVAC::F_REG_R.Set(w.data(), Date());
  GLOQVAC::W_VAC.Set(w.data(), 255);
  EXPECT_EQ(At(w.data() + 70, 4), (Bytes{31, 12, 0xEA, 0x07}));
  EXPECT_EQ(At(w.data() + 74, 4), (Bytes{0, 0, 0, 0})) << "no date is four zero bytes";
  EXPECT_EQ(w[895], 255);
}

TEST(VacationQueueTest, EveryFieldWritesExactlyItsOwnBytes) {
  using namespace GLOQVAC;  // NOLINT
  // Each case states where a field must lie and how to fill it. The value written must contain no
  // 0xAA byte, since that is the filler by which untouched bytes are recognised.
  struct Case {
    const char* name;
    size_t offset, size;
    std::function<void(uint8_t*)> write;
  };
  // 200 characters overfill even the widest of these fields (161 bytes), so Set has to touch the
  // field's last byte too, with the closing NUL. The inner lambda captures the field by value
  // because it runs later, from the table.
  auto ctext = [](const CTextField& f) {
    return [f](uint8_t* e) { f.Set(e, std::string(200, 'x')); };
  };
  auto date = [](const DateField& f) { return [f](uint8_t* e) { f.Set(e, D(2024, 1, 15)); }; };
  auto real = [](const RealField& f) { return [f](uint8_t* e) { f.Set(e, 1.0); }; };
  auto along = [](const LongField& f) { return [f](uint8_t* e) { f.Set(e, 0x11223344); }; };
  const Case cases[] = {
      {"CNSVAC", 0, 4, along(CNSVAC)},
      {"EMPLEADO", 4, 21, ctext(EMPLEADO)},
      {"ANO", 25, 4, along(ANO)},
      {"CNS", 29, 2, [](uint8_t* e) { CNS.Set(e, 0x1234); }},
      {"DPTO", 31, 21, ctext(DPTO)},
      {"F_SAL_P", 52, 4, date(F_SAL_P)},
      {"F_REG_P", 56, 4, date(F_REG_P)},
      {"IND_VAC", 60, 2, ctext(IND_VAC)},
      {"DIAS_VAC", 62, 8, real(DIAS_VAC)},
      {"F_SAL_R", 70, 4, date(F_SAL_R)},
      {"F_REG_R", 74, 4, date(F_REG_R)},
      {"DIAS_DINERO", 78, 8, real(DIAS_DINERO)},
      {"DIAS_P", 86, 8, real(DIAS_P)},
      {"DIAS_T", 94, 8, real(DIAS_T)},
      {"ESTADO", 102, 2, ctext(ESTADO)},
      {"APELLIDO", 104, 161, ctext(APELLIDO)},
      {"IND_SUSP", 265, 2, ctext(IND_SUSP)},
      {"SUSP", 267, 2, ctext(SUSP)},
      {"DIAS_SUSP", 269, 8, real(DIAS_SUSP)},
      {"F_IS", 277, 4, date(F_IS)},
      {"F_FS", 281, 4, date(F_FS)},
      {"IND_DINERO", 285, 2, ctext(IND_DINERO)},
      {"DIAS_DIN", 287, 8, real(DIAS_DIN)},
      {"F_ID", 295, 4, date(F_ID)},
      {"F_FD", 299, 4, date(F_FD)},
      {"VLR_CONS", 303, 8, real(VLR_CONS)},
      {"F_BOLETA", 311, 4, date(F_BOLETA)},
      {"CLASE", 315, 5, ctext(CLASE)},
      {"F_LIQ", 320, 4, date(F_LIQ)},
      {"NRO_REL", 324, 13, ctext(NRO_REL)},
      {"INDPER", 337, 2, ctext(INDPER)},
      {"ANOP", 339, 5, ctext(ANOP)},
      {"MESP", 344, 3, ctext(MESP)},
      {"PRDP", 347, 3, ctext(PRDP)},
      {"FSALR", 350, 4, date(FSALR)},
      {"FREGR", 354, 4, date(FREGR)},
      {"INDADIC", 358, 2, ctext(INDADIC)},
      {"TIPO_NOM", 360, 5, ctext(TIPO_NOM)},
      {"CLASE_NOM", 365, 5, ctext(CLASE_NOM)},
      {"REL_LABORAL", 370, 21, ctext(REL_LABORAL)},
      {"REL_SINDICAL", 391, 21, ctext(REL_SINDICAL)},
      {"GRUPO", 412, 21, ctext(GRUPO)},
      {"SUBGRUPO", 433, 21, ctext(SUBGRUPO)},
      {"AREA", 454, 21, ctext(AREA)},
      {"OFICIO", 475, 21, ctext(OFICIO)},
      {"CCOSTO", 496, 21, ctext(CCOSTO)},
      {"CDG_CCF", 517, 5, ctext(CDG_CCF)},
      {"UBICACION", 522, 21, ctext(UBICACION)},
      {"NIVEL", 543, 21, ctext(NIVEL)},
      {"SECCION", 564, 21, ctext(SECCION)},
      {"SUC_CIA", 585, 21, ctext(SUC_CIA)},
      {"CLASE_EMP", 606, 21, ctext(CLASE_EMP)},
      {"DIVISION", 627, 21, ctext(DIVISION)},
      {"SUBDIVISION", 648, 21, ctext(SUBDIVISION)},
      {"PROYECTO", 669, 21, ctext(PROYECTO)},
      {"PRODUCTO", 690, 21, ctext(PRODUCTO)},
      {"TP_CONTR", 711, 5, ctext(TP_CONTR)},
      {"INDPERADICIONAL", 716, 2, ctext(INDPERADICIONAL)},
      {"INDIAD", 718, 2, ctext(INDIAD)},
      {"FLIMITE", 720, 4, date(FLIMITE)},
      {"CONVENIO", 724, 21, ctext(CONVENIO)},
      {"CPTCONVENIO", 745, 31, ctext(CPTCONVENIO)},
      {"CNSEMPZ", 776, 4, along(CNSEMPZ)},
      {"USUARIO", 780, 31, ctext(USUARIO)},
      {"FCH_MDF", 811, 8, [](uint8_t* e) { FCH_MDF.Set(e, "ABCDEFGH"); }},
      {"FCH_MDF_DATE", 811, 4, date(FCH_MDF_DATE)},
      {"FCH_MDF_TIME", 815, 4,
       [](uint8_t* e) { FCH_MDF_TIME.Set(e, *Time::FromClock(9, 30, 5, 42)); }},
      {"ANO_PAGA", 819, 5, ctext(ANO_PAGA)},
      {"MES_PAGA", 824, 3, ctext(MES_PAGA)},
      {"PRD_PAGA", 827, 3, ctext(PRD_PAGA)},
      {"NROCONTRATO", 830, 21, ctext(NROCONTRATO)},
      {"CDGCIA", 851, 21, ctext(CDGCIA)},
      {"TIPO_PAG", 872, 2, ctext(TIPO_PAG)},
      {"SUCURSALAMA", 874, 21, ctext(SUCURSALAMA)},
      {"W_VAC", 895, 1, [](uint8_t* e) { W_VAC.Set(e, 4); }},
      {"FECHAS[1].FECHA", 896, 4, along(FECHAS[1].FECHA)},
      {"FECHAS[2].FECHA", 905, 4, along(FECHAS[2].FECHA)},
      {"FECHAS[90].FECHA", 1697, 4, along(FECHAS[90].FECHA)},
      {"FECHAS[90].NORMAL", 1701, 1, [](uint8_t* e) { FECHAS[90].NORMAL.Set(e, "N"); }},
      {"FECHAS[90].VACACIONES", 1702, 1, [](uint8_t* e) { FECHAS[90].VACACIONES.Set(e, "V"); }},
      {"FECHAS[90].WVAC", 1703, 1, [](uint8_t* e) { FECHAS[90].WVAC.Set(e, "W"); }},
      {"FECHAS[90].DINERO", 1704, 1, [](uint8_t* e) { FECHAS[90].DINERO.Set(e, "D"); }},
      {"FECHAS[90].COLA", 1705, 1, [](uint8_t* e) { FECHAS[90].COLA.Set(e, "C"); }},
  };
  // The offset at which the next field of RECORD must start. It relies on the table being in
  // layout order: CNSVAC ends at 0 + 4 = 4, where EMPLEADO starts, and that ends at 4 + 21 = 25,
  // where ANO starts.
  size_t next = 0;  // fields of RECORD follow one another without a gap
  for (const Case& c : cases) {
    Bytes e(1706, 0xAA);
    c.write(e.data());
    for (size_t i = 0; i < e.size(); ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.size;
      if (inside) {
        EXPECT_NE(e[i], 0xAA) << c.name << " leaves byte " << i;
      } else {
        // A byte changed outside the field ends the test at once, whereas bytes left unwritten
        // inside it are all reported.
        ASSERT_EQ(e[i], 0xAA) << c.name << " writes byte " << i;
      }
    }
    // W_VAC and FECHAS lie beyond RECORD, and FCH_MDF_DATE and FCH_MDF_TIME overlay bytes that
    // FCH_MDF has already counted. Without the prefix test FCH_MDF_DATE, at 811, would be compared
    // with 819. FCH_MDF itself has no trailing underscore in its name and so stays in the chain.
    if (c.offset < 895 && std::string(c.name).rfind("FCH_MDF_", 0) != 0) {
      EXPECT_EQ(c.offset, next) << c.name;
      next = c.offset + c.size;
    }
  }
  EXPECT_EQ(next, 895u) << "RECORD is 895 bytes";
  EXPECT_EQ(GLOQVAC::RECORD.size, 895u);
  // Byte 895, between RECORD and the vector, is W_VAC. The vector is 90 elements of 9 bytes, 810
  // in all, and 896 + 810 gives the 1706 of the entry.
  EXPECT_EQ(GLOQVAC::VECTORFECHA.offset, 896u);
  EXPECT_EQ(GLOQVAC::VECTORFECHA.size, 810u);
  EXPECT_EQ(GLOQVAC::REGISTRO.size, 1706u);
  EXPECT_EQ(GLOQVAC::FCH_MDF_GROUP.offset, 811u);
  EXPECT_EQ(GLOQVAC::FCH_MDF_GROUP.size, 8u);
}

TEST(VacationQueueTest, NumbersAreLittleEndian) {
  Bytes e = ClearedImage();
  GLOQVAC::CNSVAC.Set(e.data(), 0x01020304);
  EXPECT_EQ(At(e.data(), 4), (Bytes{4, 3, 2, 1}));
  // Negative numbers are in two's complement. CNS below has only two bytes, so reading -2 back
  // also shows that its sign is extended.
  GLOQVAC::CNSEMPZ.Set(e.data(), -2);
  EXPECT_EQ(At(e.data() + 776, 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(GLOQVAC::CNSEMPZ.Get(e.data()), -2);
  GLOQVAC::CNS.Set(e.data(), -2);
  EXPECT_EQ(At(e.data() + 29, 2), (Bytes{0xFE, 0xFF}));
  EXPECT_EQ(GLOQVAC::CNS.Get(e.data()), -2);
  GLOQVAC::CNS.Set(e.data(), 0x0102);
  EXPECT_EQ(At(e.data() + 29, 2), (Bytes{2, 1}));
  // 1.5 as an IEEE double is 0x3FF8000000000000, which puts F8 and 3F last when the low byte goes
  // first.
  GLOQVAC::DIAS_VAC.Set(e.data(), 1.5);
  EXPECT_EQ(At(e.data() + 62, 8), (Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(GLOQVAC::DIAS_VAC.Get(e.data()), 1.5);
  GLOQVAC::FECHAS[90].FECHA.Set(e.data(), 0x0A0B0C0D);
  EXPECT_EQ(At(e.data() + 1697, 4), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
  // A time is stored from its smallest unit up: hundredths, seconds, minutes, hours. The text form
  // leaves the hundredths out, hence the separate check on them.
  GLOQVAC::FCH_MDF_TIME.Set(e.data(), *Time::FromClock(23, 59, 58, 7));
  EXPECT_EQ(At(e.data() + 815, 4), (Bytes{7, 58, 59, 23}));
  EXPECT_EQ(GLOQVAC::FCH_MDF_TIME.Get(e.data()).text(), "23:59:58");
  EXPECT_EQ(GLOQVAC::FCH_MDF_TIME.Get(e.data()).hundredths(), 7);
}

TEST(VacationQueueTest, FchMdfGroupIsASecondViewOfFchMdf) {
  Bytes e = ClearedImage();
  GLOQVAC::FCH_MDF_DATE.Set(e.data(), D(2024, 1, 15));
  // Only the first four bytes hold the date; the time half keeps the spaces of the cleared image.
  EXPECT_EQ(GLOQVAC::FCH_MDF.Get(e.data()), std::string("\x0F\x01\xE8\x07    ", 8));
  GLOQVAC::FCH_MDF_TIME.Set(e.data(), *Time::FromClock(9, 30, 5, 42));
  EXPECT_EQ(GLOQVAC::FCH_MDF.Get(e.data()), std::string("\x0F\x01\xE8\x07\x2A\x05\x1E\x09", 8));
  // Writing through the text changes the date and time.
  GLOQVAC::FCH_MDF.Set(e.data(), std::string("\x1F\x0C\xEA\x07\x00\x00\x0C\x11", 8));
  // 1F 0C EA 07 is day 31, month 12, year 0x07EA = 2026, and 00 00 0C 11 is 17 hours, 12 minutes
  // and no seconds or hundredths. The explicit length of 8 in the text is needed because a string
  // built from the literal alone would stop at its first zero byte.
  EXPECT_EQ(GLOQVAC::FCH_MDF_DATE.Get(e.data()), D(2026, 12, 31));
  EXPECT_EQ(GLOQVAC::FCH_MDF_TIME.Get(e.data()).text(), "17:12:00");
  // Bytes that form no date read as no date.
  GLOQVAC::FCH_MDF.Set(e.data(), "ABCDEFGH");
  // The letter A is 65, which is no day of a month.
  EXPECT_TRUE(GLOQVAC::FCH_MDF_DATE.Get(e.data()).is_zero());
}

TEST(VacationQueueTest, TextsAreCutWithoutSplittingACharacter) {
  Bytes e = ClearedImage();
  struct Case {
    GLOQVAC::CTextField field;
    std::string in;
    std::string stored;  // the bytes before the NUL
  };
  // The limit here is in bytes, one less than the field's size to leave room for the NUL. CLASE
  // has 5 bytes and so keeps 4: "aéb" takes 1 + 2 + 1 and fits exactly, while "ab€" would need 5
  // and loses the whole €.
  const Case cases[] = {
      {GLOQVAC::ESTADO, "S", "S"},
      {GLOQVAC::ESTADO, "SN", "S"},
      {GLOQVAC::IND_VAC, "ñ", ""},      // two bytes do not fit in one
      {GLOQVAC::CLASE, "aéb€", "aéb"},  // 4 bytes at most, € takes three
      {GLOQVAC::CLASE, "ab€", "ab"},
      {GLOQVAC::CLASE, "abcd", "abcd"},
      {GLOQVAC::CLASE, "abcde", "abcd"},
      {GLOQVAC::EMPLEADO, std::string(25, '7'), std::string(20, '7')},
      {GLOQVAC::APELLIDO, "MUÑOZ DE LA PEÑA", "MUÑOZ DE LA PEÑA"},
      {GLOQVAC::TIPO_NOM, "", ""},
  };
  for (const Case& c : cases) {
    // A longer value first: nothing of it may remain after the NUL.
    c.field.Set(e.data(), std::string(300, 'Z'));
    c.field.Set(e.data(), c.in);
    const uint8_t* p = e.data() + c.field.offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), c.stored.size()), c.stored);
    // Zeros are expected up to the end of the field, not just one NUL: "ab" in CLASE must leave
    // three.
    for (size_t i = c.stored.size(); i < c.field.size; ++i) {
      EXPECT_EQ(p[i], 0) << c.in << " byte " << i;
    }
    EXPECT_EQ(c.field.Get(e.data()), c.stored);
  }
  // The flags are single bytes with no NUL. A character of two bytes does not fit, and the flag is
  // then a space rather than half a character.
  GLOQVAC::FECHAS[3].NORMAL.Set(e.data(), "é");
  EXPECT_EQ(GLOQVAC::FECHAS[3].NORMAL.Get(e.data()), " ");
  GLOQVAC::FECHAS[3].NORMAL.Set(e.data(), "SX");
  EXPECT_EQ(GLOQVAC::FECHAS[3].NORMAL.Get(e.data()), "S");
  GLOQVAC::FCH_MDF.Set(e.data(), "ab");
  EXPECT_EQ(GLOQVAC::FCH_MDF.Get(e.data()), "ab      ");
}

TEST(VacationQueueTest, BytesThatFormNoDateReadAsNoDate) {
  Bytes e = ClearedImage();
  // In turn: 31 February 2024, month 13, day 0 and year 0.
  const Bytes bad[] = {
      {31, 2, 0xE8, 0x07}, {1, 13, 0xE8, 0x07}, {0, 1, 0xE8, 0x07}, {1, 1, 0x00, 0x00}};
  for (const Bytes& b : bad) {
    // The bytes are copied in directly, since a Date passed to Set could not carry these values.
    std::memcpy(e.data() + 70, b.data(), 4);
    EXPECT_TRUE(GLOQVAC::F_SAL_R.Get(e.data()).is_zero());
  }
  // 29 February of a leap year is a real date and must survive, so the day is judged by its month
  // and year.
  GLOQVAC::F_SAL_R.Set(e.data(), D(2024, 2, 29));
  EXPECT_EQ(GLOQVAC::F_SAL_R.Get(e.data()), D(2024, 2, 29));
}

TEST(MemoryQueueTest, EntriesAreCopiesReadBackByPosition) {
  // A queue of the test's own: the GLOQVAC fields are given its buffer explicitly, and the shared
  // QUEUE is left alone.
  MemoryQueue q(zorda::layout::kEntrySize);
  EXPECT_EQ(q.Records(), 0u);
  for (int i = 1; i <= 3; ++i) {
    GLOQVAC::CNSVAC.Set(q.buffer(), i);
    GLOQVAC::W_VAC.Set(q.buffer(), static_cast<uint8_t>(i * 2));
    q.Add();
  }
  GLOQVAC::CNSVAC.Set(q.buffer(), 99);  // the entries are copies
  EXPECT_EQ(q.Records(), 3u);
  // Positions count from 1. They are read out of order so that each Get has to find its entry by
  // position and not by moving on from the last one. Reading 3 would give 99 if the newest entry
  // were still the buffer itself.
  for (size_t pos : {2u, 1u, 3u}) {
    q.Get(pos);
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(GLOQVAC::CNSVAC.Get(q.buffer()), static_cast<int32_t>(pos));
    EXPECT_EQ(GLOQVAC::W_VAC.Get(q.buffer()), pos * 2);
  }
  // Out of range: Entry Not Found and the buffer as it was.
  const Bytes before = At(q.buffer(), q.entry_size());
  // Just below the first position, just past the last, and far beyond. The buffer must keep entry
  // 3, the last one read.
  for (size_t pos : {0u, 4u, 1000u}) {
    q.Get(pos);
    EXPECT_EQ(ErrorCode(), kEntryNotFound) << pos;
    EXPECT_EQ(At(q.buffer(), q.entry_size()), before);
  }
  q.Free();
  EXPECT_EQ(q.Records(), 0u);
  q.Get(1);
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  EXPECT_EQ(At(q.buffer(), q.entry_size()), before) << "freeing keeps the buffer";
}

TEST(MemoryQueueTest, FieldNamesAloneWorkOnTheQueueBuffer) {
  // Without an entry pointer, Set and Get work on the buffer of GLOQVAC::QUEUE, which the raw byte
  // checks confirm.
  GLOQVAC::F_SAL_R.Set(D(2024, 1, 15));
  EXPECT_EQ(At(GLOQVAC::QUEUE.buffer() + 70, 4), (Bytes{15, 1, 0xE8, 0x07}));
  GLOQVAC::W_VAC.Set(4);
  EXPECT_EQ(GLOQVAC::QUEUE.buffer()[895], 4);
  EXPECT_EQ(GLOQVAC::W_VAC.Get(), 4);
}

}  // namespace
}  // namespace quirv
