#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/CLockedList.h"
#include "base/CStrTable.h"

namespace {

struct Tracked : CObject {
    explicit Tracked(int v, int* deleted = nullptr) : value(v), deleted(deleted) {}
    ~Tracked() override {
        if (deleted)
            ++*deleted;
    }
    int value;
    int* deleted;
};

int compareValue(const CObject* item, const void* key) {
    return static_cast<const Tracked*>(item)->value != *static_cast<const int*>(key);
}

int valueAt(CStrTable& table, int index) {
    return static_cast<Tracked*>(table.at(index))->value;
}

} // namespace

TEST(CLockedList, OrderFindAndClear) {
    int deleted = 0;
    CLockedList list;
    for (int i = 0; i < 3; ++i)
        list.append(new Tracked(i * 10, &deleted));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(static_cast<Tracked*>(list.at(2))->value, 20);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    int key = 10;
    EXPECT_EQ(list.find(compareValue, &key), list.at(1));
    key = 11;
    EXPECT_EQ(list.find(compareValue, &key), nullptr);
    list.clear(true);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(list.count(), 0);
    list.append(new Tracked(5, &deleted)); // the tail link was reset by clear
    EXPECT_EQ(static_cast<Tracked*>(list.at(0))->value, 5);
    list.clear(true);
}

TEST(CLockedList, DestroyingLeavesItemsAlone) {
    int deleted = 0;
    Tracked item(1, &deleted);
    {
        CLockedList list;
        list.append(&item);
    }
    EXPECT_EQ(deleted, 0);
}

TEST(CLockedList, AppendFromSeveralThreads) {
    CLockedList list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                list.append(nullptr);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(list.count(), 4000);
    list.clear(false);
}

TEST(CStrTable, HashBucketsAndOrder) {
    CStrTable table;
    EXPECT_EQ(table.hash("a") % 20, 17u);
    EXPECT_EQ(table.hash("ab") % 20, 5u);
    // Bytes above 127 count as negative values.
    EXPECT_EQ(table.hash("\xff"), static_cast<uint32_t>(-1));
    ASSERT_TRUE(table.insert("a", new Tracked(1), true));
    ASSERT_TRUE(table.insert("ab", new Tracked(2), true));
    EXPECT_EQ(valueAt(table, 0), 2); // bucket 5 before bucket 17
    EXPECT_EQ(valueAt(table, 1), 1);
    EXPECT_EQ(table.at(2), nullptr);
}

TEST(CStrTable, DuplicateKeyKeepsFirstAndOwnership) {
    int deleted = 0;
    {
        CStrTable table;
        Tracked* first = new Tracked(1, &deleted);
        Tracked notOwned(9, &deleted);
        ASSERT_TRUE(table.insert("Key", first, true));
        Tracked second(2);
        EXPECT_FALSE(table.insert("Key", &second, false));
        EXPECT_EQ(table.find("Key"), first);
        EXPECT_EQ(table.find("key"), nullptr); // case-sensitive
        ASSERT_TRUE(table.insert("other", &notOwned, false));
        EXPECT_EQ(table.count(), 2);
        table.clear();
        EXPECT_EQ(deleted, 1); // only the owned item
        EXPECT_EQ(table.count(), 0);
        EXPECT_EQ(table.find("Key"), nullptr);
    }
}

TEST(CStrTable, SameBucketKeepsInsertionOrder) {
    CStrTable table(1);
    const char* keys[] = {"z", "b", "m"};
    for (int i = 0; i < 3; ++i)
        table.insert(keys[i], new Tracked(i), true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(valueAt(table, i), i);
}

// at() remembers where it stopped; any order of indexes still finds the
// right item, also after clear and new appends.
TEST(CLockedList, AtInAnyOrder) {
    CLockedList list(true);
    for (int i = 0; i < 10; ++i)
        list.append(new Tracked(i));
    const int order[] = {0, 1, 2, 9, 3, 3, 8, 0, 5, -1, 10, 4};
    for (int index : order) {
        const CObject* item = list.at(index);
        if (index < 0 || index >= 10)
            EXPECT_EQ(item, nullptr) << index;
        else
            EXPECT_EQ(static_cast<const Tracked*>(item)->value, index);
    }
    list.clear(true);
    EXPECT_EQ(list.at(4), nullptr);
    list.append(new Tracked(40));
    list.append(new Tracked(41));
    EXPECT_EQ(static_cast<Tracked*>(list.at(1))->value, 41);
    EXPECT_EQ(static_cast<Tracked*>(list.at(0))->value, 40);
    list.append(new Tracked(42));
    EXPECT_EQ(static_cast<Tracked*>(list.at(2))->value, 42);
}

// Many keys in few buckets: lookups, refused duplicates and the order of
// enumeration (bucket by bucket, insertion order inside) all hold.
TEST(CStrTable, FullBucketsKeepLookupAndOrder) {
    const struct {
        int buckets;
        int keys;
    } cases[] = {{1, 3000}, {20, 3000}, {7, 1}};
    for (const auto& c : cases) {
        CStrTable table(c.buckets);
        std::vector<std::vector<int>> expectedOrder(c.buckets);
        for (int i = 0; i < c.keys; ++i) {
            const std::string key = "KEY_" + std::to_string(i);
            ASSERT_TRUE(table.insert(key.c_str(), new Tracked(i), true));
            expectedOrder[table.hash(key.c_str()) % c.buckets].push_back(i);
        }
        for (int i = 0; i < c.keys; i += 7) {
            const std::string key = "KEY_" + std::to_string(i);
            Tracked other(-1);
            EXPECT_FALSE(table.insert(key.c_str(), &other, false));
            ASSERT_NE(table.find(key.c_str()), nullptr);
            EXPECT_EQ(static_cast<Tracked*>(table.find(key.c_str()))->value, i);
        }
        EXPECT_EQ(table.find("KEY_"), nullptr);
        EXPECT_EQ(table.count(), c.keys);
        int index = 0;
        for (const auto& bucket : expectedOrder)
            for (int value : bucket)
                ASSERT_EQ(valueAt(table, index++), value) << c.buckets << " buckets";
        EXPECT_EQ(table.at(index), nullptr);
        table.clear();
        EXPECT_EQ(table.find("KEY_0"), nullptr);
        EXPECT_TRUE(table.insert("KEY_0", new Tracked(5), true));
        EXPECT_EQ(valueAt(table, 0), 5);
    }
}

// The empty key and a null key are the same key.
TEST(CStrTable, NullKeyIsTheEmptyKey) {
    CStrTable table;
    Tracked item(1);
    ASSERT_TRUE(table.insert(nullptr, &item, false));
    EXPECT_EQ(table.find(""), &item);
    EXPECT_FALSE(table.insert("", &item, false));
    EXPECT_EQ(table.find(nullptr), &item);
}

// Removing the first, a middle or the last node keeps order, count, the
// walk cursor and the tail link right.
TEST(CLockedList, RemoveKeepsOrderAndTail) {
    struct Case {
        int removed;
        std::vector<int> left;
    };
    const Case cases[] = {{0, {1, 2, 3}}, {1, {0, 2, 3}}, {2, {0, 1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        int deleted = 0;
        CLockedList list(true);
        std::vector<Tracked*> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(new Tracked(i, &deleted));
            list.append(items.back());
        }
        list.at(2); // the cursor sits on the last node
        ASSERT_TRUE(list.remove(items[c.removed], true));
        EXPECT_EQ(deleted, 1);
        EXPECT_FALSE(list.remove(items[c.removed], false));
        list.append(new Tracked(3, &deleted));
        ASSERT_EQ(list.count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<Tracked*>(list.at(i))->value, c.left[i]);
    }
    Tracked kept(7);
    CLockedList list;
    list.append(&kept);
    EXPECT_TRUE(list.remove(&kept, false)); // not deleted: it lives on the stack
    EXPECT_EQ(list.count(), 0);
    list.append(&kept);
    EXPECT_EQ(list.at(0), &kept);
    list.clear(false);
}

TEST(CStrTable, RemoveDeletesOnlyOwnedItems) {
    int deleted = 0;
    CStrTable table(1);
    Tracked notOwned(9, &deleted);
    ASSERT_TRUE(table.insert("a", new Tracked(1, &deleted), true));
    ASSERT_TRUE(table.insert("b", &notOwned, false));
    ASSERT_TRUE(table.insert("c", new Tracked(3, &deleted), true));
    EXPECT_TRUE(table.remove("a"));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(table.remove("b"));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(table.remove("b"));
    EXPECT_EQ(table.find("a"), nullptr);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(valueAt(table, 0), 3);
    ASSERT_TRUE(table.insert("a", new Tracked(4, &deleted), true)); // the key is free again
    EXPECT_EQ(valueAt(table, 1), 4);
}
