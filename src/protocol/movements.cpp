#include "movements.h"

namespace proto {

const QList<TreeRoot> &movementTree()
{
    static const QList<TreeRoot> tree = {
        {"Documentos Fiscais de Entrada",
         {{"Tipo de Operação", 1}, {"Produto"}, {"Filial"}, {"Cliente"}, {"Fornecedor"}, {"Padrão"},
          {"Imposto"}, {"Encargo"}}},
        {"Documentos Fiscais de Saída",
         {{"Tipo de operação", 2}, {"Produto"}, {"Filial"}, {"Cliente"}, {"Fornecedor"}, {"Padrão"},
          {"Imposto"}, {"Encargo"}}},
        {"Retirada de Estoque", {{"Tipo de Retirada"}, {"Produto"}, {"Estoque"}}},
        {"Retirada de Produção", {{"Produto"}, {"Estoque"}}},
        {"Saídas de Estoque", {{"Tipo de Operação"}, {"Tipo de Retirada"}, {"Produto"}, {"Estoque"}}},
        {"Ajustes/Implantações", {{"Produto"}, {"Estoque"}}},
        {"Lançamento Contas a Pagar",
         {{"Fornecedor"}, {"Tipo de Conta a Pagar"}, {"Tipo de Ajuste de Conta a Pagar"}}},
        {"Lançamento Contas a Receber",
         {{"Cliente"}, {"Tipo de Conta a Receber"}, {"Tipo de Ajuste de Conta a Receber"}}},
        {"Lançamento em Conta Corrente",
         {{"Tipo de Crédito Bancário"}, {"Tipo de Débito Bancário"}, {"Conta Corrente"}}},
        {"Transferência entre Conta Correntes", {{"Conta Corrente"}}},
        {"Baixa(Pagamento)",
         {{"Fornecedor"}, {"Conta Corrente"}, {"Tipo de Conta a Pagar"}, {"Tipo de Ajuste de Conta a Pagar"},
          {"Tipo de Baixa a Pagar"}}},
        {"Baixa (Recebimento)",
         {{"Cliente"}, {"Conta Corrente"}, {"Tipo de Conta a Receber"}, {"Tipo de Ajuste de Conta a Receber"},
          {"Tipo de Baixa a Receber"}}},
        {"Lançamento FOS/VND",
         {{"Tipo de Operação"}, {"Tipo de Conta a Receber"}, {"Tipo de Ajuste de Conta a Receber"},
          {"Tipo de Baixa a Receber"}, {"Imposto"}}},
        {"Integração Contábil", {}},
    };
    return tree;
}

const TreeChild *movementChild(const QString &movement, const QString &page)
{
    for (const TreeRoot &root : movementTree())
        if (root.text == movement)
            for (const TreeChild &child : root.children)
                if (child.text.compare(page, Qt::CaseInsensitive) == 0)
                    return &child;
    return nullptr;
}

} // namespace proto
