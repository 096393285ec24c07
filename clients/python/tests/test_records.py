import datetime
import unittest
from decimal import Decimal

from zelta_client import ArgumentError, RemoteError
from zelta_client.packets import Field, decode_value, encode_param

from .server import ServerTest, add_item, items, open_table


class ProviderReadsTest(ServerTest):
    def test_the_whole_parameter_list_goes_whatever_is_given(self):
        # The server binds by position: a list of COD_FUNC alone would land on SENHA.
        cases = [
            ({"SENHA": "1234", "COD_FUNC": 101}, ["Maria da Silva"]),
            ({"COD_FUNC": 101, "SENHA": "1234"}, ["Maria da Silva"]),
            ({"cod_func": 101, "senha": "1234"}, ["Maria da Silva"]),
            ({"SENHA": "abc", "COD_FUNC": 102}, ["João Pereira"]),
            ({"SENHA": "1234"}, []),              # COD_FUNC keeps its current value, 102
            ({"COD_FUNC": 101}, ["Maria da Silva"]),  # SENHA keeps "1234"
        ]
        for params, names in cases:
            with self.subTest(params=params):
                packet = self.client.records("dspFuncionarios", params)
                self.assertEqual([row.NOME for row in packet], names)

    def test_a_read_after_a_partial_list_sent_by_hand_still_sends_the_declared_list(self):
        # A list of COD_FUNC alone would bind 101 to SENHA's marker. Whether the server refuses
        # such a list or installs it for the session, the client's next read sends the
        # provider's declared list, whole and in order.
        self.client.records("dspFuncionarios", SENHA="1234", COD_FUNC=101)
        try:
            reply = self.client.call("AS_GetRecords", "dspFuncionarios", -1, 1, "",
                                     [{"name": "COD_FUNC", "type": "integer",
                                       "direction": "input", "value": 101}], None)
            self.assertEqual(reply["result"]["rows"], [])
        except RemoteError as refused:
            self.assertEqual(refused.code, -32602)
        self.assertEqual([r.NOME for r in self.client.records("dspFuncionarios", COD_FUNC=101,
                                                               SENHA="1234")],
                         ["Maria da Silva"])

    def test_a_parameter_that_does_not_fit_is_refused_before_sending(self):
        cases = [
            ("dspFuncionarios", {"COD_FUNC": "101"}, "COD_FUNC"),
            ("dspFuncionarios", {"SENHA": 1234}, "SENHA"),
            ("dspFuncionarios", {"NOME": "x"}, "SENHA, COD_FUNC"),
            ("dspObservacoes", {"X": 1}, "none"),
        ]
        for provider, params, text in cases:
            with self.subTest(provider=provider, params=params):
                with self.assertRaises(ArgumentError) as caught:
                    self.client.records(provider, params)
                self.assertIn(text, str(caught.exception))

    def test_values_arrive_as_python_values_of_their_field_types(self):
        product = self.client.records("dspProdutos", COD_ESTOQUE="1")[0]
        self.assertEqual(product.as_dict(), {"COD_ESTOQUE": "1", "NOME": "Coca-Cola Lata",
                                             "PRECO_VENDA": Decimal("5.50")})
        self.assertEqual(str(product.PRECO_VENDA), "5.50")  # the scale is kept
        table = self.client.records("dspMesas", RECEBIDO="N", MESA_CARTAO="10")[0]
        self.assertIsInstance(table["DATA_ABERTURA"], datetime.date)
        self.assertIsInstance(table.HORA_ABERTURA, datetime.time)
        self.assertEqual(table.SUBTOTAL, Decimal("0.00"))
        self.assertIsNone(table.NOME_CLIENTE)
        picture = self.client.records("dspAux", owner_data=["3", None, ""])[0]
        self.assertTrue(picture.IMG_TOUCH.startswith(b"\x89PNG"))
        self.assertIsInstance(picture.CODIGO, int)

    def test_items_added_read_back_with_exact_decimals(self):
        table = open_table(self.client)
        self.client.call("Insert_Mt", 1, table, "3", "Feijoada Completa", 1.5, "Sem sal", 101,
                         "Maria da Silva", "10.0.0.54", 0)
        [item] = items(self.client, table)
        self.assertEqual((item.COD_PRODUTO, item.QUANTIDADE, item.UNITARIO, item.TOTAL,
                          item.OBS),
                         ("3", Decimal("1.500"), Decimal("59.90"), Decimal("89.85"),
                          "Sem sal"))
        add_item(self.client, table)
        self.assertEqual(len(items(self.client, table)), 2)

    def test_data_requests_and_provider_names(self):
        self.assertEqual(self.client.data_request("dspMethods", "OlaMundo"), "Ola Mundo")
        self.assertIn("dspMesas", self.client.provider_names())


class WireValuesTest(unittest.TestCase):
    def test_packet_values_become_python_values(self):
        cases = [
            ("decimal", "-0.125", Decimal("-0.125")),
            ("date", "2024-03-01", datetime.date(2024, 3, 1)),
            ("time", "09:07:03.1234", datetime.time(9, 7, 3, 123400)),
            ("timestamp", "2024-03-01T23:59:59.9999", datetime.datetime(2024, 3, 1, 23, 59, 59,
                                                                        999900)),
            ("blob", "AAH/", b"\x00\x01\xff"),
            ("string", "Café", "Café"),
            ("integer", None, None),
        ]
        for kind, wire, value in cases:
            with self.subTest(kind=kind, wire=wire):
                self.assertEqual(decode_value(Field({"name": "F", "type": kind}), wire), value)

    def test_parameter_values_take_their_wire_form(self):
        cases = [
            ("decimal", Decimal("5.5"), "5.5"),
            ("decimal", "120.67", "120.67"),
            ("time", datetime.time(9, 7, 3, 123400), "09:07:03.1234"),
            ("timestamp", datetime.datetime(2024, 3, 1, 9, 7, 3), "2024-03-01T09:07:03.0000"),
            ("date", datetime.date(2024, 3, 1), "2024-03-01"),
            ("float", Decimal("0.5"), 0.5),
            ("integer", None, None),
        ]
        for kind, value, wire in cases:
            with self.subTest(kind=kind, value=value):
                self.assertEqual(encode_param("P", kind, value), wire)
        for kind, value in [("decimal", "abc"), ("date", datetime.datetime(2024, 3, 1)),
                            ("integer", 1.0), ("time", "09:07")]:
            with self.subTest(kind=kind, value=value), self.assertRaises(ArgumentError):
                encode_param("P", kind, value)


if __name__ == "__main__":
    unittest.main()
