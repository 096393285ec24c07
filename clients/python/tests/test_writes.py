import unittest

from zelta_client import Client, ConnectionLost

from .server import HOST, DroppingProxy, ServerTest, add_item, items, open_table


class IdempotencyKeysTest(ServerTest):
    def test_every_write_gets_a_fresh_key_unless_the_caller_gives_one(self):
        table = open_table(self.client)
        add_item(self.client, table)
        add_item(self.client, table)  # a second intended action: a key of its own, runs again
        self.assertEqual(len(items(self.client, table)), 2)
        add_item(self.client, table, key="waiter-pressed-once")
        add_item(self.client, table, key="waiter-pressed-once")  # the same action: kept reply
        self.assertEqual(len(items(self.client, table)), 3)

    def test_a_key_given_for_another_call_is_refused(self):
        table = open_table(self.client)
        add_item(self.client, table, key="one-action")
        with self.assertRaisesRegex(Exception, "Idempotency key reused with different"):
            add_item(self.client, table, obs="Sem gelo", key="one-action")
        self.assertEqual(len(items(self.client, table)), 1)


class RetryTest(unittest.TestCase):
    """A proxy loses replies on purpose; the server behind it is the real one."""

    def through(self, method, drops=1, retries=2):
        proxy = DroppingProxy(method, drops)
        self.addCleanup(proxy.close)
        client = Client(HOST, proxy.port, timeout=30, retries=retries)
        self.addCleanup(client.close)
        return proxy, client

    def test_a_write_whose_reply_is_lost_is_sent_again_and_runs_once(self):
        cases = [("Insert_Mt", 1), ("Insert_Mt", 2)]
        for method, drops in cases:
            with self.subTest(drops=drops):
                proxy, client = self.through(method, drops)
                table = open_table(client)
                self.assertIsNone(add_item(client, table))
                self.assertEqual(proxy.dropped, drops)
                self.assertEqual(len(items(client, table)), 1)

    def test_the_same_round_without_a_lost_reply(self):
        proxy, client = self.through("Insert_Mt", drops=0)
        table = open_table(client)
        add_item(client, table)
        self.assertEqual((proxy.dropped, len(items(client, table))), (0, 1))

    def test_without_retries_the_loss_is_reported_and_the_server_has_the_item(self):
        proxy, client = self.through("Insert_Mt", drops=1, retries=0)
        table = open_table(client)
        with self.assertRaises(ConnectionLost):
            add_item(client, table)
        self.assertEqual(len(items(client, table)), 1)

    def test_opening_a_table_whose_reply_is_lost_opens_one(self):
        proxy, client = self.through("CriaMC")
        table = open_table(client)  # finds exactly one row for its label, or fails
        self.assertEqual(proxy.dropped, 1)
        self.assertIsInstance(table, int)

    def test_a_read_whose_reply_is_lost_is_read_again_with_the_whole_parameter_list(self):
        proxy, client = self.through("AS_GetRecords")
        # The new session starts with the declared list; the list sent is whole either way.
        rows = client.records("dspFuncionarios", SENHA="1234", COD_FUNC=101).rows
        self.assertEqual(([r.NOME for r in rows], proxy.dropped), (["Maria da Silva"], 1))

    def test_pipelined_writes_whose_replies_are_lost_run_once_each(self):
        proxy, client = self.through("Insert_Mt", drops=2)
        table = open_table(client)
        calls = [("Insert_Mt", (n, table, "1", "Coca-Cola Lata", 1, f"item {n}", 101,
                                "Maria da Silva", "10.0.0.54", 0)) for n in range(12)]
        self.assertEqual(client.call_many(calls), [None] * 12)
        self.assertEqual(proxy.dropped, 2)
        self.assertEqual(sorted(item.OBS for item in items(client, table)),
                         sorted(f"item {n}" for n in range(12)))


if __name__ == "__main__":
    unittest.main()
