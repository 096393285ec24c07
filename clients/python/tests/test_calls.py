import unittest

from zelta_client import ArgumentError, RemoteError

from .server import ServerTest


class CallsByNameTest(ServerTest):
    def test_the_catalogue_is_the_servers(self):
        insert = self.client.catalogue.find("tservermethods1.insert_mt")
        self.assertEqual([(a.name, a.type) for a in insert.arguments],
                         [("vCodigo", "Integer"), ("vCod_Mesas_Abertas", "Integer"),
                          ("vCod_Produto", "string"), ("vDescricao", "string"),
                          ("vQuantidade", "Double"), ("vObs", "string"),
                          ("vCod_Atendente", "Integer"), ("vAtendente", "string"),
                          ("vIP", "string"), ("vMC_Origem", "Double")])
        records = self.client.catalogue.find("AS_GetRecords")
        self.assertEqual([a.name for a in records.sent_arguments],
                         ["ProviderName", "Count", "Options", "CommandText", "ParamReader",
                          "OwnerDataStream"])

    def test_positional_and_keyword_arguments_reach_the_method(self):
        self.assertEqual(self.client.call("ReverseString", "abc"), "cba")
        self.assertEqual(self.client.call("ReverseString", value="abc"), "cba")
        reply = self.client.call("dspAuxBeforeGetRecords", None, ["1", None, "C"])
        self.assertEqual(reply, {"OwnerData": ["1", None, "C"]})

    def test_a_value_that_does_not_fit_its_declared_type_is_refused_before_sending(self):
        cases = [
            ("Ativa_PDA", (True, "10.0.0.5", 1), {}, "vNrPDA"),            # bool is no Integer
            ("Ativa_PDA", ("7", "10.0.0.5", 1), {}, "vNrPDA"),
            ("Ativa_PDA", (7, "10.0.0.5", 70000), {}, "xAcao"),           # Word range
            ("Ativa_PDA", (7, "10.0.0.5", -1), {}, "xAcao"),
            ("Ativa_PDA", (2**31, "10.0.0.5", 1), {}, "vNrPDA"),          # Integer range
            ("Ativa_PDA", (7, 10, 1), {}, "vIpPDA"),                      # number for string
            ("Insert_Mt", (1, 1, "1", "x", "2", "", 1, "a", "b", 0), {}, "vQuantidade"),
            ("Insert_Mt", (1, 1, "1", "x", float("nan"), "", 1, "a", "b", 0), {}, "vQuantidade"),
            ("Ativa_PDA", (7, "10.0.0.5"), {}, "xAcao"),                  # missing
            ("Ativa_PDA", (7, "10.0.0.5", 1, 2), {}, "takes 3"),          # too many
            ("Ativa_PDA", (7, "10.0.0.5"), {"xAction": 1}, "xAction"),    # unknown name
            ("Ativa_PDA", (7, "10.0.0.5", 1), {"vNrPDA": 7}, "twice"),
            ("NoSuchMethod", (), {}, "NoSuchMethod"),
        ]
        for name, args, kwargs, text in cases:
            with self.subTest(name=name, args=args, kwargs=kwargs):
                sent_before = self.client.connection._next_id
                with self.assertRaises(ArgumentError) as caught:
                    self.client.call(name, *args, **kwargs)
                self.assertIn(text, str(caught.exception))
                self.assertEqual(self.client.connection._next_id, sent_before)

    def test_the_servers_errors_come_back_as_remote_errors(self):
        with self.assertRaises(RemoteError) as caught:
            self.client.call("Insert_Mt", 1, 987654, "1", "x", 1, "", 101, "a", "b", 0)
        self.assertEqual(caught.exception.code, -32000)
        self.assertEqual(caught.exception.message, "Mesa ou cartão 987654 não encontrado.")
        self.assertEqual(caught.exception.exception, "E_MESA_INEXISTENTE")
        self.assertEqual(caught.exception.text, "Mesa ou cartão 987654 não encontrado.")

    def test_what_a_program_needs_to_react_comes_as_attributes(self):
        table = self.client.records("dspMesas", RECEBIDO="N", MESA_CARTAO="10")[0].CODIGO
        cases = [
            # (arguments, argument, limit, got)
            ((1, table, "1", "x" * 60, 1, "", 101, "a", "b", 0),
             "vDescricao", "at most 50 characters", "60"),
            ((1, table, "1", "Pizza", 1, "Sem → gelo 😀", 101, "a", "b", 0),
             "vObs", "only the characters of Windows-1252, the database's character set",
             '"→" (U+2192) and "😀" (U+1F600)'),
            # ESC would command the kitchen's printer
            ((1, table, "1", "Pizza", 1, "Sem\x1bgelo", 101, "a", "b", 0),
             "vObs", "no control characters (U+0000 to U+001F and U+007F)", "U+001B"),
        ]
        for args, argument, limit, got in cases:
            with self.subTest(argument=argument):
                with self.assertRaises(RemoteError) as caught:
                    self.client.call("Insert_Mt", *args)
                self.assertEqual(caught.exception.code, -32602)
                self.assertEqual((caught.exception.argument, caught.exception.limit,
                                  caught.exception.got), (argument, limit, got))
        self.client.call("Ativa_PDA", 8, "10.0.0.8", 1, key="pda-8")
        with self.assertRaises(RemoteError) as caught:
            self.client.call("Ativa_PDA", 8, "10.0.0.9", 1, key="pda-8")
        self.assertEqual(caught.exception.arguments, ["vIpPDA"])


if __name__ == "__main__":
    unittest.main()
