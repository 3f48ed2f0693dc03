/*
 * Checks how published version texts are read and compared, and how one run decides which newer
 * versions to offer. Surrounding whitespace, line ends and a leading byte-order mark are trimmed,
 * and leading zeros are dropped from each part. Anything other than exactly four numeric parts is
 * rejected, which includes server error pages. Comparison is numeric, part by part.
 * TOfertasAtualizacao answers DeveOferecer from the running version and the versions passed to
 * RegistraOferta, so only a registered offer stops a version from being offered again.
 */
#include <gtest/gtest.h>

#include "support/Versao.h"
#include "support/uBibliot.h"

using namespace conciliacao;

namespace {

// Reads a version that the test expects to be valid. A text that does not parse records a failure
// naming it, and returns a default TVersao so the comparisons that follow can still run.
TVersao V(const char* texto) {
  const auto v = LeVersao(texto);
  EXPECT_TRUE(v.has_value()) << texto;
  return v.value_or(TVersao{});
}

}  // namespace

TEST(LeVersao, WhatCountsAsAPublishedVersion) {
  struct Caso {
    const char* texto;
    const char* lida;  // null: not a version
  } casos[] = {
      {"1.0.0.3", "1.0.0.3"},
      {"1.0.0.3\r\n", "1.0.0.3"},
      {"  1.0.0.3 \n", "1.0.0.3"},
      {"\t1.0.0.3\n\n", "1.0.0.3"},
      {"\xEF\xBB\xBF" "1.0.0.3\r\n", "1.0.0.3"},
      {"01.00.000.0010", "1.0.0.10"},
      {"999999999.0.0.1", "999999999.0.0.1"},
      {"", nullptr},
      {" \r\n", nullptr},
      {"1.0.0", nullptr},
      {"1.0.0.3.1", nullptr},
      {"1..0.3", nullptr},
      {"1.0.0.", nullptr},
      {".1.0.0", nullptr},
      {"1.0.0.3-beta", nullptr},
      {"1.0 .0.3", nullptr},
      {"-1.0.0.3", nullptr},
      {"1000000000.0.0.1", nullptr},
      {"404", nullptr},
      {"<html><body><h1>Not Found</h1></body></html>", nullptr},
      {"<!DOCTYPE html>\n<html><head><title>1.0.0.9</title></head></html>\n", nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const auto v = LeVersao(c.texto);
    if (c.lida) {
      // This is a fatal assert so that Texto is never called on an empty result.
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->Texto(), c.lida);
    } else {
      // The streamed message is evaluated only when the expectation fails, that is, when v holds a
      // value, so the dereference never runs on an empty result.
      EXPECT_FALSE(v.has_value()) << v->Texto();
    }
  }
}

TEST(LeVersao, ComparesPartByPartAsNumbers) {
  EXPECT_GT(V("1.0.0.10"), V("1.0.0.9"));
  EXPECT_GT(V("1.0.0.3"), V("1.0.0.2"));
  EXPECT_LT(V("1.0.0.1"), V("1.0.0.2"));
  EXPECT_GT(V("1.10.0.0"), V("1.9.99.99"));
  EXPECT_GT(V("2.0.0.0"), V("1.999.999.999"));
  EXPECT_EQ(V("1.0.0.2"), V("1.0.0.02"));
  EXPECT_EQ(V("1.0.0.3\r\n"), V("1.0.0.3"));
}

TEST(LeVersao, ReadsTheProgramsOwnVersion) {
  const auto v = LeVersao(VersaoExecutavel());
  ASSERT_TRUE(v.has_value()) << VersaoExecutavel();
  // The executable's version text must already be in normalized form, because the read text has to
  // match it exactly.
  EXPECT_EQ(v->Texto(), VersaoExecutavel());
}

// The decision of one run: what the operator has been shown is not shown
// again, a later publication is.
TEST(TOfertasAtualizacao, OffersEachNewerVersionOncePerRun) {
  TOfertasAtualizacao ofertas;
  const TVersao atual = V("1.0.0.2");
  // The running version itself and anything older are never offered.
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.2"), atual));
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.1"), atual));
  ASSERT_TRUE(ofertas.DeveOferecer(V("1.0.0.3"), atual));
  // Not yet shown (the window was busy): still to be offered.
  EXPECT_TRUE(ofertas.DeveOferecer(V("1.0.0.3"), atual));

  // Only RegistraOferta marks a version as shown, so asking DeveOferecer repeatedly changes
  // nothing.
  ofertas.RegistraOferta(V("1.0.0.3"));
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.3"), atual));
  EXPECT_TRUE(ofertas.DeveOferecer(V("1.0.0.10"), atual));

  ofertas.RegistraOferta(V("1.0.0.10"));
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.3"), atual));
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.9"), atual));
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.10"), atual));
  // A version withdrawn and a lower one published: nothing to offer.
  EXPECT_FALSE(ofertas.DeveOferecer(V("1.0.0.4"), atual));
}
