/*
 * Checks both directions of a multipart batch exchange: the exact bytes TBATCHRequest writes for a
 * change set, and the way GetBatchResults splits an answer into one result per part. The tests
 * share no state and need no server, as requests and answers are literal texts.
 */
#include "online/batchrequest.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Fixed boundary names make the body predictable, so it can be compared byte for byte, CRLF line
// ends included. The change set is closed before the batch because its boundary is nested in the
// other.
TEST(BatchRequest, GoldenBody)
{
    TBATCHRequest b("batch_B", "changeset_C");
    nlohmann::ordered_json put = {{"Firstname", "J\xC3\xBCrgen \xF0\x9F\x8E\x89"}, {"Confirmed", true}};
    b.AddChangeSetPart("PUT", "Guests(FK_event_ID=guid'1',Person_ID=guid'2')", put);
    // A null value stands for no body, which leaves an empty line after the part's headers.
    b.AddChangeSetPart("DELETE", "Guests(FK_event_ID=guid'1',Person_ID=guid'3')", nullptr);
    b.EndChangeSet();
    b.EndBatch();
    const std::string golden =
        "--batch_B\r\n"
        "Content-Type: multipart/mixed; boundary=changeset_C\r\n"
        "\r\n"
        "--changeset_C\r\n"
        "Content-Type: application/http\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n"
        "PUT Guests(FK_event_ID=guid'1',Person_ID=guid'2') HTTP/1.1\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Accept: application/json\r\n"
        "\r\n"
        "{\"Firstname\":\"J\\u00fcrgen \\ud83c\\udf89\",\"Confirmed\":true}\r\n"
        "--changeset_C\r\n"
        "Content-Type: application/http\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n"
        "DELETE Guests(FK_event_ID=guid'1',Person_ID=guid'3') HTTP/1.1\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Accept: application/json\r\n"
        "\r\n"
        "\r\n"
        "--changeset_C--\r\n"
        "--batch_B--\r\n";
    EXPECT_EQ(b.Body(), golden);
    EXPECT_EQ(b.PartCount(), 2);
    EXPECT_THROW(b.AddChangeSetPart("COPY", "x", nullptr), std::invalid_argument);

    // Without given names each request must get a boundary of its own.
    TBATCHRequest x, y;
    EXPECT_NE(x.BatchBoundary(), y.BatchBoundary());
}

TEST(BatchRequest, InvalidUTF8BecomesReplacementCharacter)
{
    // FF can never occur in valid UTF-8; the text must still be written, with U+FFFD in its place,
    // rather than throw.
    EXPECT_EQ(JsonAsciiText(nlohmann::ordered_json("a\xFF")), "\"a\\ufffd\"");
}

TEST(BatchRequest, AnswersSplitInOrder)
{
    const std::string answer =
        "--batchresponse_1\r\n"
        "Content-Type: multipart/mixed; boundary=changesetresponse_2\r\n"
        "\r\n"
        "--changesetresponse_2\r\n"
        "Content-Type: application/http\r\n"
        "\r\n"
        "HTTP/1.1 201 Created\r\n"
        "Content-Type: application/json\r\n"
        "\r\n"
        "{\"d\":{\"Firstname\":\"Ann\"}}\r\n"
        "--changesetresponse_2\r\n"
        "Content-Type: application/http\r\n"
        "\r\n"
        "HTTP/1.1 204 No Content\r\n"
        "\r\n"
        "\r\n"
        "--changesetresponse_2\r\n"
        "Content-Type: application/http\r\n"
        "\r\n"
        "HTTP/1.1 400 Bad Request\r\n"
        "Content-Type: application/json\r\n"
        "\r\n"
        "{\"error\":{\"message\":\"no\"}}\r\n"
        "--changesetresponse_2--\r\n"
        "--batchresponse_1--\r\n";
    bool ok = false;
    auto results = TBATCHRequest::GetBatchResults(answer, ok);
    ASSERT_TRUE(ok);
    // Stops the test here on a wrong count, as the lines below index into the results.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].FStatus, 201);
    // The field is found directly in FJson, so the surrounding "d" object has been taken off.
    EXPECT_EQ(results[0].FJson.value("Firstname", ""), "Ann");
    EXPECT_EQ(results[1].FStatus, 204);
    EXPECT_TRUE(results[1].FJson.is_null());
    EXPECT_EQ(results[2].FStatus, 400);
    // The part has a JSON body, yet a failed status leaves FJson null.
    EXPECT_TRUE(results[2].FJson.is_null());

    TBATCHRequest::GetBatchResults("{\"error\":{}}", ok);
    EXPECT_FALSE(ok);
    // Boundaries by MIME rules: any letter case, blanks, quotes.
    for (const char* head : {"content-type: multipart/mixed;boundary=cs", "Content-Type: Multipart/Mixed ; BOUNDARY = \"cs\""}) {
        // Here the change set stands alone, without an outer batch around it.
        auto r = TBATCHRequest::GetBatchResults(std::string(head) + "\r\n\r\n--cs\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n--cs--\r\n", ok);
        EXPECT_TRUE(ok) << head;
        ASSERT_EQ(r.size(), 1u) << head;
        EXPECT_EQ(r[0].FStatus, 204);
    }
    // A status that is not a number is reported as 500, so it counts as a failure.
    EXPECT_EQ(TBATCHRequest::ParseBatchResponse("HTTP/1.1 abc Odd\r\n\r\n").FStatus, 500);
}

} // namespace
} // namespace qv
