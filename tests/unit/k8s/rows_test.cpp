// The browsing rows made from the API server's objects: the pod status word through init
// containers, waiting and terminated containers and deletion; ready and restart counts; owners;
// event rows and their newest-first order; workload counts and images; the object summaries; and
// the page's time text.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "k8s/rows.hpp"
#include "k8s/time_text.hpp"

namespace quorv::k8s {
namespace {

namespace json = boost::json;

// One pod object as JSON text and the word expected for it. Both members point at string literals,
// which live as long as the program, so a case owns nothing and copies cheaply.
struct StatusCase {
    const char* pod;
    const char* status;
};

TEST(KubePodStatus, FollowsPhaseInitContainersContainersAndDeletion) {
    // The cases settle which rule wins when several apply. A waiting init container's reason is
    // shown after "Init:", except PodInitializing, which gives way to the count of finished init
    // containers over those in the spec: one exit code 0 out of two makes "Init:1/2". A signal is
    // preferred to an exit code. Deletion beats a waiting init container, but a deleted pod whose
    // status reason is NodeLost reads "Unknown". Of two waiting containers the first one's reason
    // is shown, and a Completed container beside a ready, running one leaves the pod "Running".
    const std::vector<StatusCase> cases = {
        {R"({"spec":{"containers":[{"name":"a"}]}})", "Unknown"},
        {R"({"status":{"phase":"Running","containerStatuses":[{"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})",
         "CrashLoopBackOff"},
        {R"({"spec":{"initContainers":[{},{}]},"status":{"phase":"Pending","initContainerStatuses":[
            {"state":{"terminated":{"exitCode":0}}},{"state":{"running":{}}}]}})",
         "Init:1/2"},
        {R"({"spec":{"initContainers":[{},{}]},"status":{"phase":"Pending","initContainerStatuses":[
            {"state":{"terminated":{"exitCode":0}}},{"state":{"waiting":{"reason":"PodInitializing"}}}]}})",
         "Init:1/2"},
        {R"({"spec":{"initContainers":[{},{}]},"status":{"phase":"Pending","initContainerStatuses":[
            {"state":{"terminated":{"exitCode":0}}},{"state":{"waiting":{"reason":"ImagePullBackOff"}}}]}})",
         "Init:ImagePullBackOff"},
        {R"({"status":{"initContainerStatuses":[{"state":{"terminated":{"exitCode":1}}}]}})",
         "Init:ExitCode:1"},
        {R"({"status":{"initContainerStatuses":[{"state":{"terminated":{"exitCode":2,"signal":9}}}]}})",
         "Init:Signal:9"},
        {R"({"status":{"initContainerStatuses":[{}]},"spec":{"initContainers":[{}]}})", "Init:0/1"},
        {R"({"status":{"phase":"Running","containerStatuses":[{"state":{"terminated":{"reason":"Completed"}}},
            {"ready":true,"state":{"running":{}}}]}})",
         "Running"},
        {R"({"status":{"phase":"Succeeded","containerStatuses":[{"state":{"terminated":{"reason":"Completed"}}}]}})",
         "Completed"},
        {R"({"status":{"phase":"Failed","containerStatuses":[{"state":{"terminated":{"exitCode":137}}}]}})",
         "ExitCode:137"},
        {R"({"status":{"phase":"Running","containerStatuses":[{"state":{"waiting":{"reason":"First"}}},
            {"state":{"waiting":{"reason":"Second"}}}]}})",
         "First"},
        {R"({"metadata":{"deletionTimestamp":"2024-01-01T00:00:00Z"},"status":{"phase":"Running",
            "initContainerStatuses":[{"state":{"waiting":{"reason":"X"}}}]}})",
         "Terminating"},
        {R"({"metadata":{"deletionTimestamp":"2024-01-01T00:00:00Z"},"status":{"reason":"NodeLost"}})",
         "Unknown"},
        {R"({"status":{"reason":"Evicted","phase":"Failed"}})", "Evicted"},
    };
    // The cases share this one line, so the pod's JSON is printed to tell which one failed; EXPECT
    // lets the remaining cases run.
    for (const StatusCase& c : cases) EXPECT_EQ(pod_status_text(json::parse(c.pod)), c.status) << c.pod;
}

TEST(KubePodRow, CountsReadyAndRestartsAndNamesTheFirstOwner) {
    // The pod carries extra data that must stay out of the row: a second owner, an init container
    // with restarts of its own, and a third container status without a state.
    const PodRow row = pod_row(json::parse(R"({
        "metadata":{"name":"web-1","namespace":"shop","creationTimestamp":"2024-05-01T08:30:00Z",
                    "ownerReferences":[{"kind":"ReplicaSet","name":"web-abc"},{"kind":"Other","name":"x"}]},
        "spec":{"nodeName":"n1","containers":[{"name":"a"},{"name":"b"},{"name":"c"}],"initContainers":[{"name":"i"}]},
        "status":{"phase":"Running","containerStatuses":[{"ready":true,"restartCount":2,"state":{"running":{}}},
            {"ready":true,"restartCount":3,"state":{"running":{}}},{"ready":false,"restartCount":0}],
            "initContainerStatuses":[{"restartCount":7,"state":{"terminated":{"exitCode":0}}}]}})"));
    EXPECT_EQ(row.name, "web-1");
    EXPECT_EQ(row.ns, "shop");
    // Two of the three statuses are ready. Spec and statuses both list three containers here, so
    // it is the bare pod below, with no statuses at all, that shows the total comes from the spec.
    EXPECT_EQ(row.ready, "2/3");
    // 2 + 3 + 0 from the ordinary containers; the init container's 7 restarts are not added.
    EXPECT_EQ(row.restarts, 5);
    EXPECT_EQ(row.created, std::optional<std::string>("2024-05-01T08:30:00Z"));
    EXPECT_EQ(row.node, "n1");
    EXPECT_EQ(row.containers, (std::vector<std::string>{"a", "b", "c"}));
    // Kind and name joined by a slash, from the first reference in the list; the second is
    // ignored.
    EXPECT_EQ(row.owner, std::optional<std::string>("ReplicaSet/web-abc"));

    // With neither metadata nor status, the row must still be made: counts fall to zero, and
    // fields that may be absent are nullopt, not empty text.
    const PodRow bare = pod_row(json::parse(R"({"spec":{"containers":[{"name":"a"}]}})"));
    EXPECT_EQ(bare.status, "Unknown");
    EXPECT_EQ(bare.ready, "0/1");
    EXPECT_EQ(bare.restarts, 0);
    EXPECT_EQ(bare.owner, std::nullopt);
    EXPECT_EQ(bare.created, std::nullopt);
}

TEST(KubeEvents, RowsComeNewestFirstWithTheServerOrderKeptForEqualTimes) {
    std::vector<EventRow> rows;
    // The rows are pushed in letter order, which is the order that equal times must keep after the
    // sort.
    for (
        const char* e : {
            R"({"type":"Normal","reason":"A","involvedObject":{"kind":"Pod","name":"web-1"},"lastTimestamp":"2024-05-01T08:00:00Z"})",
            R"({"reason":"B"})",
            R"({"reason":"C","eventTime":"2024-05-01T09:00:00.250000Z","count":4})",
            R"({"reason":"D","lastTimestamp":"2024-05-01T08:00:00Z","eventTime":"2024-05-02T00:00:00.000000Z"})",
            R"({"reason":"E","lastTimestamp":"2024-05-01T10:00:00+02:00","metadata":{"namespace":"x"}})",
        })
        rows.push_back(event_row(json::parse(e)));
    EXPECT_EQ(rows[0].object, "Pod/web-1");
    // Without an involvedObject both halves are empty and only the separator is left.
    EXPECT_EQ(rows[1].object, "/");
    // An event that gives no count stands for one occurrence, not zero.
    EXPECT_EQ(rows[1].count, 1);
    EXPECT_EQ(rows[2].count, 4);
    // With no lastTimestamp the eventTime is used, and the trailing zeros of its fraction go:
    // .250000 becomes .25.
    EXPECT_EQ(rows[2].last, std::optional<std::string>("2024-05-01T09:00:00.25Z"));
    // D also has an eventTime a day later. lastTimestamp must win, or D would sort ahead of C.
    EXPECT_EQ(rows[3].last, std::optional<std::string>("2024-05-01T08:00:00Z"));
    // 10:00 at +02:00 is 08:00 UTC, so E ties with A and D. Compared as raw text it would have
    // come before C's 09:00.
    EXPECT_EQ(rows[4].last, std::optional<std::string>("2024-05-01T08:00:00Z"));
    // The sort reorders the vector in place, so the checks by index have to come before it.
    sort_events(rows);
    std::vector<std::string> order;
    for (const EventRow& r : rows) order.push_back(r.reason);
    // C is newest at 09:00; A, D and E share 08:00 and stay in input order, which an unstable sort
    // would not promise; B has no time and goes last.
    EXPECT_EQ(order, (std::vector<std::string>{"C", "A", "D", "E", "B"}));
}

TEST(KubeWorkloads, CountsByKindAndImagesOfTheTemplate) {
    const WorkloadRow deployment = workload_row("Deployment", json::parse(R"({"metadata":{"name":"d"},
        "spec":{"template":{"spec":{"containers":[{"name":"a"},{"image":"x:1"},{"image":"x:1"}],
        "initContainers":[{"image":"init"}]}}}})"));
    // A Deployment without a replicas field wants one replica.
    EXPECT_EQ(deployment.desired, 1);
    EXPECT_EQ(deployment.ready, 0);
    EXPECT_EQ(deployment.available, 0);
    // The container without an image is skipped, the repeated image is kept twice, and the init
    // container's image is left out.
    EXPECT_EQ(deployment.images, (std::vector<std::string>{"x:1", "x:1"}));
    const WorkloadRow zero = workload_row("StatefulSet", json::parse(R"({"spec":{"replicas":0},
        "status":{"readyReplicas":3,"availableReplicas":2}})"));
    // An explicit 0 must not be taken for a missing field, which would turn it into 1.
    EXPECT_EQ(zero.desired, 0);
    // Ready is reported as the status gives it, even above the desired number; nothing clamps it.
    EXPECT_EQ(zero.ready, 3);
    EXPECT_EQ(zero.available, 2);
    const WorkloadRow daemons =
        workload_row("DaemonSet", json::parse(R"({"status":{"desiredNumberScheduled":4,
        "numberReady":3}})"));
    // A DaemonSet has its own field names, and its desired number is read from the status instead
    // of spec.replicas.
    EXPECT_EQ(daemons.desired, 4);
    EXPECT_EQ(daemons.ready, 3);
    EXPECT_EQ(daemons.available, 0);
    // An empty DaemonSet wants 0, unlike the Deployment above, whose default is 1.
    EXPECT_EQ(workload_row("DaemonSet", json::parse("{}")).desired, 0);
}

// The function pointer lets one table drive all the summaries, so each of them must take a
// json::value by const reference and return a std::string.
struct SummaryCase {
    std::string (*summary)(const json::value&);
    const char* object;
    const char* text;
};

TEST(KubeSummaries, NodesServicesJobsAndCronJobs) {
    // Spaces are part of the expected text. An empty node gives "Unknown " with a trailing space,
    // because the version after it is empty; a service with ports but no address has two spaces,
    // while one with neither ends after its type. A Ready condition of any status but True, here
    // Unknown, reads NotReady, and only a node with no such condition reads Unknown. A port
    // without a protocol is TCP, and a job without completions needs one.
    const std::vector<SummaryCase> cases = {
        {node_summary,
         R"({"status":{"conditions":[{"type":"Ready","status":"True"}],"nodeInfo":{"kubeletVersion":"v1.32.0"}}})",
         "Ready v1.32.0"},
        {node_summary,
         R"({"status":{"conditions":[{"type":"Ready","status":"Unknown"}],"nodeInfo":{"kubeletVersion":"v1"}}})",
         "NotReady v1"},
        {node_summary, R"({"status":{"nodeInfo":{"kubeletVersion":"v1"}}})", "Unknown v1"},
        {node_summary, R"({})", "Unknown "},
        {service_summary,
         R"({"spec":{"type":"NodePort","clusterIP":"10.0.0.1","ports":[{"port":80,"nodePort":30080}]}})",
         "NodePort 10.0.0.1 80:30080/TCP"},
        {service_summary,
         R"({"spec":{"clusterIP":"10.0.0.2","ports":[{"port":80,"protocol":"TCP"},{"port":53,"protocol":"UDP"}]}})",
         "ClusterIP 10.0.0.2 80/TCP,53/UDP"},
        {service_summary, R"({"spec":{"type":"ExternalName"}})", "ExternalName"},
        {service_summary, R"({"spec":{"ports":[{"port":80}]}})", "ClusterIP  80/TCP"},
        {service_summary, R"({})", "ClusterIP"},
        {job_summary, R"({})", "0/1 complete"},
        {job_summary, R"({"spec":{"completions":3},"status":{"succeeded":2}})", "2/3 complete"},
        {cron_job_summary, R"({"spec":{"schedule":"0 3 * * *","suspend":true}})", "0 3 * * * (suspended)"},
        {cron_job_summary, R"({"spec":{"schedule":"0 3 * * *","suspend":false}})", "0 3 * * *"},
        {cron_job_summary, R"({})", ""},
    };
    for (const SummaryCase& c : cases) EXPECT_EQ(c.summary(json::parse(c.object)), c.text) << c.object;
}

TEST(KubeTimeText, IsUtcWithAFractionOnlyWhenThereIsOne) {
    EXPECT_EQ(time_text("2024-05-01T08:30:00Z"), std::optional<std::string>("2024-05-01T08:30:00Z"));
    EXPECT_EQ(time_text("2024-05-01T08:30:00.250000Z"),
              std::optional<std::string>("2024-05-01T08:30:00.25Z"));
    // A fraction of nothing but zeros disappears together with its dot.
    EXPECT_EQ(time_text("2024-05-01T08:30:00.000000Z"), std::optional<std::string>("2024-05-01T08:30:00Z"));
    // The offset is subtracted: 01:30 minus -07:00 is 08:30 UTC.
    EXPECT_EQ(time_text("2024-05-01T01:30:00-07:00"), std::optional<std::string>("2024-05-01T08:30:00Z"));
    // Half past midnight at +01:00 falls on the day before in UTC, and 2024 is a leap year, so the
    // date goes back across the month to 29 February.
    EXPECT_EQ(time_text("2024-03-01T00:30:00+01:00"), std::optional<std::string>("2024-02-29T23:30:00Z"));
    // Text that is not a time gives no value, not an error or the text itself.
    EXPECT_EQ(time_text("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace quorv::k8s
