// ZORDA: the vacation period queue GLOQVAC, in which the routine library
// hands over the vacation periods of an employee.
//
// Every entry has one fixed byte layout of 1706 bytes, shared with the
// routine library: fields follow one another without padding, multi-byte
// numbers are little-endian, a date is day, month, 16-bit year; a time is
// hundredths, seconds, minutes, hours; a ctext(n) is the text and a NUL in
// n bytes; a text(n) is padded with spaces.
//
// Each field name below is an accessor of that layout. Used on its own it
// reads and writes the queue's buffer (GLOQVAC::F_SAL_R.Get()); Get(entry)
// and Set(entry, v) work on any entry of the layout.
#ifndef QUIRV_DATA_VACATION_QUEUE_H_
#define QUIRV_DATA_VACATION_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/memory_queue.h"
#include "platform/values/date_time.h"

namespace zorda::layout {

constexpr size_t kEntrySize = 1706;

// The bytes of the queue's buffer.
uint8_t* QueueBuffer();

// Byte forms.
uint8_t GetByte(const uint8_t* p);
int16_t GetShort(const uint8_t* p);
int32_t GetLong(const uint8_t* p);
double GetReal(const uint8_t* p);
quirv::Date GetDate(const uint8_t* p);
quirv::Time GetTime(const uint8_t* p);
std::string GetCText(const uint8_t* p, size_t n);
std::string GetText(const uint8_t* p, size_t n);
void SetByte(uint8_t* p, uint8_t v);
void SetShort(uint8_t* p, int16_t v);
void SetLong(uint8_t* p, int32_t v);
void SetReal(uint8_t* p, double v);
void SetDate(uint8_t* p, quirv::Date v);  // the zero date is four zero bytes
void SetTime(uint8_t* p, quirv::Time v);  // the zero time is four zero bytes
// Writes at most n-1 bytes of the text, never splitting a character, then
// NUL bytes to the end of the field.
void SetCText(uint8_t* p, size_t n, std::string_view v);
// Writes the text cut to n bytes without splitting a character, padded with
// spaces.
void SetText(uint8_t* p, size_t n, std::string_view v);

template <class T, T (*Read)(const uint8_t*), void (*Write)(uint8_t*, T)>
struct Scalar {
  size_t offset;
  T Get(const uint8_t* entry) const { return Read(entry + offset); }
  void Set(uint8_t* entry, T v) const { Write(entry + offset, v); }
  T Get() const { return Get(QueueBuffer()); }
  void Set(T v) const { Set(QueueBuffer(), v); }
};

using ByteField = Scalar<uint8_t, GetByte, SetByte>;
using ShortField = Scalar<int16_t, GetShort, SetShort>;
using LongField = Scalar<int32_t, GetLong, SetLong>;
using RealField = Scalar<double, GetReal, SetReal>;
using DateField = Scalar<quirv::Date, GetDate, SetDate>;
using TimeField = Scalar<quirv::Time, GetTime, SetTime>;

struct CTextField {
  size_t offset;
  size_t size;
  std::string Get(const uint8_t* entry) const { return GetCText(entry + offset, size); }
  void Set(uint8_t* entry, std::string_view v) const { SetCText(entry + offset, size, v); }
  std::string Get() const { return Get(QueueBuffer()); }
  void Set(std::string_view v) const { Set(QueueBuffer(), v); }
};

struct TextField {
  size_t offset;
  size_t size;
  std::string Get(const uint8_t* entry) const { return GetText(entry + offset, size); }
  void Set(uint8_t* entry, std::string_view v) const { SetText(entry + offset, size, v); }
  std::string Get() const { return Get(QueueBuffer()); }
  void Set(std::string_view v) const { Set(QueueBuffer(), v); }
};

// A group: a span of the entry.
struct Group {
  size_t offset;
  size_t size;
};

// One element of GLOQVAC:FECHAS.
struct FechasElement {
  LongField FECHA;
  TextField NORMAL;
  TextField VACACIONES;
  TextField WVAC;
  TextField DINERO;
  TextField COLA;
};

// GLOQVAC:FECHAS, 90 elements of 9 bytes from offset 896.
struct FechasArray {
  static constexpr size_t kOffset = 896;
  static constexpr size_t kElementSize = 9;
  static constexpr int kElements = 90;
  // Element k, 1 to 90.
  constexpr FechasElement operator[](int k) const {
    const size_t b = kOffset + kElementSize * static_cast<size_t>(k - 1);
    return {{b}, {b + 4, 1}, {b + 5, 1}, {b + 6, 1}, {b + 7, 1}, {b + 8, 1}};
  }
};

// Clears an entry by field type: numbers, dates and times to 0, ctext
// fields to the empty text, text fields to spaces.
void ClearEntry(uint8_t* entry);

}  // namespace zorda::layout

namespace GLOQVAC {

using namespace zorda::layout;  // NOLINT: the layout's field kinds

// The queue itself; QUEUE.buffer() is its buffer. One instance in the
// process, empty and with its buffer cleared when the module is loaded.
extern quirv::MemoryQueue QUEUE;

inline constexpr Group REGISTRO{0, 1706};
inline constexpr Group RECORD{0, 895};
inline constexpr LongField CNSVAC{0};
inline constexpr CTextField EMPLEADO{4, 21};
inline constexpr LongField ANO{25};
inline constexpr ShortField CNS{29};
inline constexpr CTextField DPTO{31, 21};
inline constexpr DateField F_SAL_P{52};
inline constexpr DateField F_REG_P{56};
inline constexpr CTextField IND_VAC{60, 2};
inline constexpr RealField DIAS_VAC{62};
inline constexpr DateField F_SAL_R{70};
inline constexpr DateField F_REG_R{74};
inline constexpr RealField DIAS_DINERO{78};
inline constexpr RealField DIAS_P{86};
inline constexpr RealField DIAS_T{94};
inline constexpr CTextField ESTADO{102, 2};
inline constexpr CTextField APELLIDO{104, 161};
inline constexpr CTextField IND_SUSP{265, 2};
inline constexpr CTextField SUSP{267, 2};
inline constexpr RealField DIAS_SUSP{269};
inline constexpr DateField F_IS{277};
inline constexpr DateField F_FS{281};
inline constexpr CTextField IND_DINERO{285, 2};
inline constexpr RealField DIAS_DIN{287};
inline constexpr DateField F_ID{295};
inline constexpr DateField F_FD{299};
inline constexpr RealField VLR_CONS{303};
inline constexpr DateField F_BOLETA{311};
inline constexpr CTextField CLASE{315, 5};
inline constexpr DateField F_LIQ{320};
inline constexpr CTextField NRO_REL{324, 13};
inline constexpr CTextField INDPER{337, 2};
inline constexpr CTextField ANOP{339, 5};
inline constexpr CTextField MESP{344, 3};
inline constexpr CTextField PRDP{347, 3};
inline constexpr DateField FSALR{350};
inline constexpr DateField FREGR{354};
inline constexpr CTextField INDADIC{358, 2};
inline constexpr CTextField TIPO_NOM{360, 5};
inline constexpr CTextField CLASE_NOM{365, 5};
inline constexpr CTextField REL_LABORAL{370, 21};
inline constexpr CTextField REL_SINDICAL{391, 21};
inline constexpr CTextField GRUPO{412, 21};
inline constexpr CTextField SUBGRUPO{433, 21};
inline constexpr CTextField AREA{454, 21};
inline constexpr CTextField OFICIO{475, 21};
inline constexpr CTextField CCOSTO{496, 21};
inline constexpr CTextField CDG_CCF{517, 5};
inline constexpr CTextField UBICACION{522, 21};
inline constexpr CTextField NIVEL{543, 21};
inline constexpr CTextField SECCION{564, 21};
inline constexpr CTextField SUC_CIA{585, 21};
inline constexpr CTextField CLASE_EMP{606, 21};
inline constexpr CTextField DIVISION{627, 21};
inline constexpr CTextField SUBDIVISION{648, 21};
inline constexpr CTextField PROYECTO{669, 21};
inline constexpr CTextField PRODUCTO{690, 21};
inline constexpr CTextField TP_CONTR{711, 5};
inline constexpr CTextField INDPERADICIONAL{716, 2};
inline constexpr CTextField INDIAD{718, 2};
inline constexpr DateField FLIMITE{720};
inline constexpr CTextField CONVENIO{724, 21};
inline constexpr CTextField CPTCONVENIO{745, 31};
inline constexpr LongField CNSEMPZ{776};
inline constexpr CTextField USUARIO{780, 31};
inline constexpr TextField FCH_MDF{811, 8};
inline constexpr Group FCH_MDF_GROUP{811, 8};  // a second view of FCH_MDF
inline constexpr DateField FCH_MDF_DATE{811};
inline constexpr TimeField FCH_MDF_TIME{815};
inline constexpr CTextField ANO_PAGA{819, 5};
inline constexpr CTextField MES_PAGA{824, 3};
inline constexpr CTextField PRD_PAGA{827, 3};
inline constexpr CTextField NROCONTRATO{830, 21};
inline constexpr CTextField CDGCIA{851, 21};
inline constexpr CTextField TIPO_PAG{872, 2};
inline constexpr CTextField SUCURSALAMA{874, 21};
inline constexpr ByteField W_VAC{895};
inline constexpr Group VECTORFECHA{896, 810};
inline constexpr FechasArray FECHAS{};

}  // namespace GLOQVAC

#endif  // QUIRV_DATA_VACATION_QUEUE_H_
