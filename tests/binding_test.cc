// Name binding: scopes, records bound by name, lookup of a bound name, and
// typed access through the bound field.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "data/dictionary.h"
#include "platform/errors.h"
#include "platform/files/binding.h"

namespace quirv {
namespace {

// Scopes last as long as the thread, not the test, so they are emptied before and after each test
// to keep one test's bindings out of the next.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    while (BindDepth() > 0) PopBind();
  }
  void TearDown() override {
    while (BindDepth() > 0) PopBind();
  }
};

TEST_F(BindingTest, BoundFieldsReachTheRecordBufferByName) {
  PushBind();
  BindRecord("EMP", zorda::EmpRecord::Desc(), &EMP.RECORD);
  BindRecord("MLQ", zorda::MlqRecord::Desc(), &MLQ.RECORD);
  EMP.RECORD.EMPLEADO = "E1";
  MLQ.RECORD.VALOR = 12.5;

  auto emp = LookupBound("EMP:EMPLEADO");
  ASSERT_TRUE(emp);
  EXPECT_EQ(emp->GetText(), "E1");
  EXPECT_EQ(emp->type(), FieldType::kCText);
  // The width counts the terminating NUL: 21 bytes hold 20 characters.
  EXPECT_EQ(emp->info().width, 21);
  // Names are found without regard to case.
  auto lower = LookupBound("emp:Empleado");
  ASSERT_TRUE(lower);
  // The same address shows that a binding refers to the caller's record and holds no copy, so the
  // record must outlive its scope.
  EXPECT_EQ(lower->address(), &EMP.RECORD.EMPLEADO);

  // Writing through the binding changes the buffer, cut to the field.
  emp->SetText("A CODE LONGER THAN TWENTY CHARACTERS");
  // Exactly the first 20 characters remain, the last being the T of TWENTY.
  EXPECT_EQ(EMP.RECORD.EMPLEADO.str(), "A CODE LONGER THAN T");
  auto valor = LookupBound("MLQ:VALOR");
  ASSERT_TRUE(valor);
  EXPECT_EQ(valor->GetReal(), 12.5);
  EXPECT_EQ(valor->GetText(), "12.5");
  // Spaces around a number do not keep it from being read.
  valor->SetText(" 60.25 ");
  EXPECT_EQ(MLQ.RECORD.VALOR, 60.25);

  EXPECT_FALSE(LookupBound("EMP:NO_SUCH_FIELD"));
  // A field is found only with its record's prefix.
  EXPECT_FALSE(LookupBound("EMPLEADO"));
  EXPECT_FALSE(LookupBound("CPT:CONCEPTO")) << "not bound";
}

TEST_F(BindingTest, InnerScopesHideOuterOnesUntilPopped) {
  // Two records under one name, with different texts, show which scope answered each lookup.
  zorda::CptRecord outer, inner;
  outer.CONCEPTO = "OUT";
  inner.CONCEPTO = "IN";
  PushBind();
  BindRecord("CPT", zorda::CptRecord::Desc(), &outer);
  EXPECT_EQ(BindDepth(), 1);
  PushBind();
  BindRecord("CPT", zorda::CptRecord::Desc(), &inner);
  EXPECT_EQ(BindDepth(), 2);
  EXPECT_EQ(LookupBound("CPT:CONCEPTO")->GetText(), "IN");
  PopBind();
  EXPECT_EQ(LookupBound("CPT:CONCEPTO")->GetText(), "OUT");
  PopBind();
  EXPECT_FALSE(LookupBound("CPT:CONCEPTO"));
  EXPECT_EQ(BindDepth(), 0);
  // SetUp and TearDown stop at depth 0, but a surplus pop must not drive the depth below it
  // either.
  PopBind();  // nothing left: no effect
  EXPECT_EQ(BindDepth(), 0);
}

TEST_F(BindingTest, NumbersDatesAndDecimalsConvertThroughTheirTextForm) {
  PushBind();
  BindRecord("TEV", zorda::TevRecord::Desc(), &TEV.RECORD);
  BindRecord("VAC", zorda::VacRecord::Desc(), &VAC.RECORD);
  TEV.Clear();
  LookupBound("TEV:FECHA")->SetText("2026-12-22");
  EXPECT_EQ(TEV.RECORD.FECHA, *Date::FromCalendar(2026, 12, 22));
  EXPECT_EQ(LookupBound("TEV:FECHA")->GetText(), "2026-12-22");
  LookupBound("TEV:HORA")->SetText("09:30:05");
  EXPECT_EQ(TEV.RECORD.HORA.text(), "09:30:05");
  // The decimal field rounds to the nearest cent: 1060.505 becomes 106051 cents, shown as 1060.51.
  LookupBound("TEV:VALOR")->SetReal(1060.505);
  EXPECT_EQ(TEV.RECORD.VALOR.cents(), 106051);
  EXPECT_EQ(LookupBound("TEV:VALOR")->GetText(), "1060.51");
  LookupBound("VAC:W_VAC")->SetText("4");
  EXPECT_EQ(VAC.RECORD.W_VAC, 4);
  // An integer field drops the fraction instead of rounding: 7.9 is stored as 7, not 8.
  LookupBound("VAC:CNSVAC")->SetReal(7.9);
  EXPECT_EQ(VAC.RECORD.CNSVAC, 7);
  EXPECT_EQ(LookupBound("VAC:CNSVAC")->GetText(), "7");
}

TEST_F(BindingTest, ADecimalThatDoesNotFitIsNotStoredAsAWrongValue) {
  PushBind();
  BindRecord("TEV", zorda::TevRecord::Desc(), &TEV.RECORD);
  TEV.Clear();
  // A known value, 1250 cents, stands in the field first, so that a refused write can be told from
  // one that stored zero.
  TEV.RECORD.VALOR = *Decimal14_2::FromReal(12.5);
  // 1e13 has 14 digits before the point, more than the field can hold beside its two decimals.
  LookupBound("TEV:VALOR")->SetReal(1e13);
  EXPECT_EQ(TEV.RECORD.VALOR.cents(), 1250) << "the field keeps its value";
  EXPECT_EQ(ErrorCode(), kInvalidValue);
  // Without this the next check of the error code could pass on the error left by 1e13.
  ClearError();
  // NaN has no decimal form and is refused like a number that is too large.
  LookupBound("TEV:VALOR")->SetReal(std::nan(""));
  EXPECT_EQ(TEV.RECORD.VALOR.cents(), 1250);
  EXPECT_EQ(ErrorCode(), kInvalidValue);
}

TEST_F(BindingTest, BindingsBelongToTheCallingThread) {
  PushBind();
  BindRecord("EMP", zorda::EmpRecord::Desc(), &EMP.RECORD);
  // Both start at values that the checks below reject, so the test fails if the thread does not
  // set them.
  int depth = -1;
  bool found = true;
  std::thread([&] {
    depth = BindDepth();
    found = LookupBound("EMP:EMPLEADO").has_value();
  }).join();
  EXPECT_EQ(depth, 0);
  EXPECT_FALSE(found);
  // The other thread's lookup leaves this thread's binding in place.
  EXPECT_TRUE(LookupBound("EMP:EMPLEADO"));
}

}  // namespace
}  // namespace quirv
