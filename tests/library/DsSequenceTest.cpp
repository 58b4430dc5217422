/*
 * Exercises the stack, queue and priority containers directly through their C++ methods, checking
 * both returned values and inner fields such as capacity, head and tail. Values go in through
 * self-freeing Val wrappers and come back as pointers that Describe turns into comparable text.
 * Tests build their own local containers and so do not depend on each other, but within a test
 * each step builds on the state the earlier lines left.
 */
#include <string>

#include "DsTestSupport.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"

using dstest::Describe;
using dstest::Val;

namespace {

class DsSequenceTest : public DsFixture
{
};

TEST_F(DsSequenceTest, StackPopsInReverseAndRegrowsAfterClear)
{
    CDS_Stack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    for (double d : {1.0, 2.0, 3.0}) {
        Val v(d);
        // The Val goes out of scope after each pass, so the stack must hold the value itself, not
        // the pointer it was given.
        stack.Push(&v);
    }
    EXPECT_EQ(Describe(stack.Top()), "real 3.000000");
    EXPECT_EQ(Describe(stack.Pop()), "real 3.000000");
    EXPECT_EQ(Describe(stack.Pop()), "real 2.000000");
    EXPECT_EQ(stack.Size(), 1);
    stack.Clear();
    EXPECT_EQ(stack.m_capacity, 0);
    Val v(4.0);
    stack.Push(&v);
    // Clear dropped the capacity to 0, so this push has to allocate again, and a single element
    // gets room for 16.
    EXPECT_EQ(stack.m_capacity, 16);
}

TEST_F(DsSequenceTest, QueueCompactsWhenTheHeadPassesHalfTheTail)
{
    CDS_Queue queue;
    for (int i = 0; i < 40; ++i) {
        Val v(static_cast<double>(i));
        queue.Enqueue(&v);
    }
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(queue.Dequeue()->real, i);
    EXPECT_EQ(queue.m_head, 17); // 17 is not above 40 / 2
    EXPECT_EQ(queue.m_tail, 40);
    for (int i = 17; i < 20; ++i)
        queue.Dequeue();
    EXPECT_EQ(queue.m_head, 20);
    RValue* taken = queue.Dequeue(); // the 21st: head 21 > 20 compacts
    // The pointer is read after compaction has moved the slots, so it must still give 20 and not
    // the value that took its place.
    EXPECT_EQ(taken->real, 20);
    EXPECT_EQ(queue.m_head, 0);
    // Values 21 to 39 move to the front: 40 - 21 = 19 remain, so the tail becomes 19.
    EXPECT_EQ(queue.m_tail, 19);
    EXPECT_EQ(Describe(queue.Head()), "real 21.000000");
    EXPECT_EQ(Describe(queue.Tail()), "real 39.000000");
    EXPECT_EQ(queue.Size(), 19);
}

TEST_F(DsSequenceTest, QueueAtItsHeadIsEmptyEvenWithOldSlots)
{
    CDS_Queue queue;
    Val a("a");
    queue.Enqueue(&a);
    EXPECT_EQ(Describe(queue.Dequeue()), "\"a\"");
    // Head and tail are both 1 now, which counts as empty.
    EXPECT_EQ(queue.Dequeue(), nullptr);
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.Tail(), nullptr);
    EXPECT_EQ(Describe(&queue.m_elements[0]), "\"a\""); // kept until compaction
}

TEST_F(DsSequenceTest, PriorityMaxTiesKeepTheEarlierPairAndDeleteMovesTheLast)
{
    CDS_Priority p;
    Val a("a"), b("b"), c("c"), five(5.0), nine(9.0);
    p.Add(&a, &five);
    p.Add(&b, &nine);
    p.Add(&c, &nine);
    EXPECT_EQ(Describe(p.FindMax()), "\"b\"");
    EXPECT_EQ(Describe(p.FindMin()), "\"a\"");
    Val out;
    p.DeleteMax(&out);
    EXPECT_EQ(Describe(&out), "\"b\"");
    ASSERT_EQ(p.Size(), 2);
    // The deleted pair was at index 1; the last pair, c, fills the hole and the vacated slot 2
    // reads as real 0.
    EXPECT_EQ(Describe(&p.m_values[0]), "\"a\"");
    EXPECT_EQ(Describe(&p.m_values[1]), "\"c\"");
    EXPECT_EQ(Describe(&p.m_values[2]), "real 0.000000");
}

TEST_F(DsSequenceTest, PriorityDeleteValueAndChangePriority)
{
    CDS_Priority p;
    Val a("a"), b("b"), c("c"), one(1.0), two(2.0), three(3.0), ten(10.0);
    p.Add(&a, &one);
    p.Add(&b, &two);
    p.Add(&c, &three);
    p.DeleteValue(&a);
    // Removing index 0 from a, b, c moves c there, so storage order is not insertion order.
    EXPECT_EQ(Describe(&p.m_values[0]), "\"c\"");
    EXPECT_EQ(Describe(&p.m_values[1]), "\"b\"");
    p.ChangePriority(&b, &ten);
    EXPECT_EQ(Describe(p.FindPriority(&b)), "real 10.000000");
    EXPECT_EQ(p.FindPriority(&a), nullptr);
    EXPECT_EQ(Describe(p.FindMax()), "\"b\"");
}

TEST_F(DsSequenceTest, EmptyPriorityAnswers)
{
    CDS_Priority p;
    EXPECT_EQ(p.FindMax(), nullptr);
    EXPECT_EQ(p.FindMin(), nullptr);
    Val out("x");
    p.DeleteMin(&out);
    // With nothing to delete the output is still overwritten, so "x" does not survive.
    EXPECT_EQ(Describe(&out), "real 0.000000");
}

TEST_F(DsSequenceTest, CopiesCarryEverySlot)
{
    CDS_Queue q, qc;
    Val a("a"), b("b");
    q.Enqueue(&a);
    q.Enqueue(&b);
    q.Dequeue();
    qc.Copy(&q);
    EXPECT_EQ(qc.m_head, 1);
    EXPECT_EQ(qc.m_tail, 2);
    // Slot 0 lies before the head and is already dequeued, yet it is copied too.
    EXPECT_EQ(Describe(&qc.m_elements[0]), "\"a\"");
    // A null source empties the destination instead of leaving its old content.
    qc.Copy(nullptr);
    EXPECT_TRUE(qc.Empty());

    CDS_Priority p, pc;
    Val one(1.0);
    p.Add(&a, &one);
    pc.Copy(&p);
    EXPECT_EQ(Describe(pc.FindMax()), "\"a\"");

    CDS_Stack s, sc;
    s.Push(&b);
    sc.Copy(&s);
    EXPECT_EQ(Describe(sc.Top()), "\"b\"");
}

} // namespace
